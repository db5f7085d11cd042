/*
 * Wraps a pugixml tree so that callers can read text by element name without seeing pugixml types.
 * Parse fills the tree or leaves it empty; the readers look up the first matching element and
 * gather the text below it. A missing element gives nullopt, while one that is there without text
 * gives an empty string or list.
 */
#include "platform/xml/XmlDocument.h"

#include <pugixml.hpp>

namespace platform {
namespace {

void AppendText(const pugi::xml_node& node, std::string& out) {
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
    out += node.value();
    return;
  }
  for (pugi::xml_node child : node.children()) AppendText(child, out);
}

// The type is tested as well as the name, since processing instructions have names too. The
// comparison is exact and case-sensitive; no match gives a null node, which tests false.
pugi::xml_node FindElement(const pugi::xml_document& doc, std::string_view tag) {
  return doc.find_node([tag](const pugi::xml_node& node) {
    return node.type() == pugi::node_element && tag == node.name();
  });
}

}  // namespace

// Defined here, with the destructor, because the header only forward-declares xml_document and
// unique_ptr needs the complete type to delete it.
XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::Parse(std::string_view text, std::string* error) {
  doc_->reset();
  // load_buffer works on its own copy, so `text` need not outlive the call.
  pugi::xml_parse_result result =
      doc_->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (result && !doc_->document_element()) {
    result.status = pugi::status_no_document_element;
    result.offset = 0;
  }
  if (!result) {
    if (error)
      *error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    // A failed parse can leave a partial tree; clearing it makes later reads give nullopt instead
    // of half the content.
    doc_->reset();
    return false;
  }
  return true;
}

bool XmlDocument::Empty() const { return !doc_->document_element(); }

std::optional<std::string> XmlDocument::InnerText(std::string_view tag) const {
  pugi::xml_node node = FindElement(*doc_, tag);
  if (!node) return std::nullopt;
  std::string text;
  AppendText(node, text);
  return text;
}

std::optional<std::vector<std::string>> XmlDocument::ChildTexts(std::string_view tag) const {
  pugi::xml_node node = FindElement(*doc_, tag);
  if (!node) return std::nullopt;
  std::vector<std::string> texts;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_comment || child.type() == pugi::node_pi) continue;
    std::string text;
    AppendText(child, text);
    texts.push_back(std::move(text));
  }
  return texts;
}

std::optional<std::vector<std::string>> XmlDocument::ChildElementTexts(std::string_view tag) const {
  pugi::xml_node node = FindElement(*doc_, tag);
  if (!node) return std::nullopt;
  std::vector<std::string> texts;
  // For <a>x<b>y</b></a> and "a" this gives {"y"}, ChildTexts gives {"x", "y"} and InnerText gives
  // "xy".
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string text;
    AppendText(child, text);
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace platform
