/*
 * Makes tagged words in a label clickable by rewriting their tags and laying areas over their
 * characters. Three label events drive it: before parsing, link tags become e2 markup; for each
 * custom character reported, GenerateLink extends the current area or starts a new one; on a
 * layout rebuild, the old areas are destroyed. The run being built is remembered in
 * currentLinkObject between those calls.
 */
#include "app/richtext/LinkController.h"

#include <regex>

#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "engine/scene/SceneObject.h"
#include "engine/text/Utf.h"

namespace {

// `text` with every character that means something in an ECMAScript pattern escaped.
std::string EscapeForPattern(const std::string& text) {
  // The backslash is in the set too. A tag name such as "a.b" becomes "a\.b", so its dot matches
  // only a dot.
  static const std::string kSpecial = R"(\^$.|?*+()[]{}/-)";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // When no comma is left, npos as the length takes the rest of the text. "link,terms" gives two
    // parts, and a trailing comma gives an empty last one.
    parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace

// Labels should be unique: GenerateLink takes the first entry that matches, so a later one with
// the same label is not reached.
Link& LinkController::AddLink(const std::string& label) {
  links.emplace_back();
  links.back().label = label;
  return links.back();
}

void LinkController::Awake() {
  if (!textLabel) textLabel = gameObject().GetComponent<engine::RichTextLabel>();
  Hook();
}

void LinkController::OnDestroy() {
  // The listeners come off first, so the label can no longer call in to create areas while the
  // existing ones are cleared.
  Unhook();
  ClearLinks();
}

void LinkController::Hook() {
  auto* label = textLabel.Get();
  if (!label || hooked_) return;
  // Remembering the label that holds the listeners lets Unhook remove them from that one even if
  // textLabel is changed later, and makes a second Hook do nothing.
  hooked_ = label;
  // The listeners go through this reference and do nothing once it no longer resolves to the
  // controller.
  engine::Ref<LinkController> self(this);
  preParseHandle_ = label->onPreParse.AddListener([self](auto& container) {
    if (auto* me = self.Get()) me->PreparseTags(container);
  });
  customHandle_ =
      label->onCustomCharacter.AddListener([self](const std::string& text, const auto& info) {
        if (auto* me = self.Get()) me->GenerateLink(text, info);
      });
  rebuildHandle_ = label->onLayoutRebuilt.AddListener([self] {
    if (auto* me = self.Get()) me->ClearLinks();
  });
  // A text set before the hook is parsed again with it.
  std::string text = label->Text();
  label->SetText("");
  label->SetText(std::move(text));
}

void LinkController::Unhook() {
  auto* label = hooked_.Get();
  if (!label) return;
  label->onPreParse.RemoveListener(preParseHandle_);
  label->onCustomCharacter.RemoveListener(customHandle_);
  label->onLayoutRebuilt.RemoveListener(rebuildHandle_);
  hooked_.Reset();
}

void LinkController::PreparseTags(engine::RichTextLabel::TextContainer& container) {
  // Numbered groups (the standard library has no named ones): 1 the tag name, 2 its value.
  const std::string name = EscapeForPattern(linkString);
  const auto flags = std::regex::ECMAScript | std::regex::multiline;
  try {
    // The value match is non-greedy and stops at the first ">", so two links on one line stay
    // separate. With the default settings "<link=terms>" becomes "<e2=link,terms><c=blue>", and
    // the closing tag becomes "</e2><clear>".
    const std::regex opening("<(" + name + ")=(.+?)>", flags);
    const std::regex closing("</(" + name + ")>", flags);
    std::string text = std::regex_replace(container.text, opening, "<e2=$1,$2>" + tagStyle);
    container.text = std::regex_replace(text, closing, tagStyle.empty() ? "</e2>" : "</e2><clear>");
  } catch (const std::regex_error& e) {
    engine::DebugLog::Warning(std::string("Link tags not rewritten: ") + e.what());
  }
}

void LinkController::ClearLinks() {
  for (auto& area : linkObjects)
    if (auto* object = area.Get()) App().Destroy(object->gameObject());
  linkObjects.clear();
  currentLinkObject.Reset();
}

void LinkController::GenerateLink(const std::string& text,
                                  const engine::RichTextLabel::CharacterLayout& info) {
  const std::vector<std::string> parts = SplitAtCommas(text);
  // Other custom markup is ignored here, and so is a link value that itself contains a comma,
  // since it splits into more than two parts.
  if (parts.size() != 2 || parts[0] != "link") return;
  int index = 0;
  Link* link = nullptr;
  for (auto& candidate : links) {
    if (candidate.label == parts[1]) {
      link = &candidate;
      break;
    }
    ++index;
  }
  if (!link) {
    engine::DebugLog::Log("No link with tag '" + parts[1] + "' found!");
    return;
  }
  auto* label = textLabel.Get();
  if (!label) return;
  const float lineHeight = label->LineHeight(info.line);
  // The box covers the full line height and is widened by the padding on each side: x 10 and
  // rightX 16 with a padding of 0.1 span 9.9 to 16.1.
  CharInfo charInfo(info.x - padding.x, info.y - padding.y, info.rightX + padding.x,
                    info.y + lineHeight + padding.y, info.line, index, info.index);
  charInfo.charUnits = info.units;
  if (auto* current = currentLinkObject.Get()) {
    const bool sameBottom = current->bounds.MinY() == charInfo.bounds.MinY();
    const bool next = info.index == current->lastCharacterIndex + 1;
    // An area grows only by the directly following character of the same link on the same line
    // bottom. A link broken over two lines therefore gets an area for each line.
    if (sameBottom && next && index == current->linkIndex)
      current->Encapsulate(charInfo);
    else
      currentLinkObject.Reset();
  }
  if (!currentLinkObject) {
    std::string character;
    engine::AppendUtf8(character, info.character);
    engine::SceneObject& object =
        label->gameObject().AddChild("Link for tag '" + parts[1] + "' at index " +
                                     std::to_string(info.index) + " with character " + character);
    // Placed over the characters as the label lays them out, from its left edge, also in a
    // mirrored layout.
    object.layoutDirection = engine::SceneObject::LayoutDirection::AsBuilt;
    // Labels of this app are all on the canvas.
    LinkObject& area = object.AddComponent<LinkObjectUI>();
    // The area is handed the matching entry itself, so that entry must stay in links for as long
    // as the area exists.
    area.Initialize(charInfo, *this, object.name, *link, onEnter, onExit);
    linkObjects.emplace_back(area);
    currentLinkObject = area;
  }
}
