#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
}

namespace platform {

// A parsed XML document (pugixml), read by element name. Entities are decoded; text nodes
// that hold only white space between elements are not kept.
class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Replaces the content with the parsed `text`. On failure the document is empty and
  // `error` (when given) holds the parser's description and the byte offset, as
  // "Error parsing element attribute at offset 120".
  bool Parse(std::string_view text, std::string* error = nullptr);
  // Whether the document has no element at all.
  bool Empty() const;

  // The inner text (the joined text of all descendants) of the first element named `tag`,
  // searched depth first in document order; nullopt when there is none.
  std::optional<std::string> InnerText(std::string_view tag) const;
  // The inner texts of every child node of the first element named `tag`, in document order;
  // nullopt when there is no such element.
  std::optional<std::vector<std::string>> ChildTexts(std::string_view tag) const;
  // The same for the child elements alone: text, comments and other nodes between them are
  // left out, so that each child element is one entry.
  std::optional<std::vector<std::string>> ChildElementTexts(std::string_view tag) const;

 private:
  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace platform
