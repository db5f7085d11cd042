#pragma once

#include <list>
#include <string>
#include <vector>

#include "app/richtext/Link.h"
#include "app/richtext/LinkObject.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/RichTextLabel.h"

// Makes tagged words of a rich-text label clickable: "<link=LABEL>words</link>" in the label's
// own text (never in content from the model or the user) is styled and covered, run by run
// and line by line, by invisible areas whose clicks fire the matching Link's event. Only the
// labels that carry one have links.
class LinkController : public engine::Component {
 public:
  // The label whose text is processed: the label on the same object unless set.
  engine::Ref<engine::RichTextLabel> textLabel;
  // The tag name of links; the tag's value is the link label.
  std::string linkString = "link";
  // Markup put after each link's opening; when not empty, "<clear>" follows each link's end.
  std::string tagStyle = "<c=blue>";
  // Added on each side of every character box, in the label's units.
  engine::Vec2 padding{0.1f, 0};
  // The recognised link labels, with their click events (a list: areas point at them).
  std::list<Link> links;
  engine::Event<> onEnter;
  engine::Event<> onExit;
  // The areas of the current layout.
  std::vector<engine::Ref<LinkObject>> linkObjects;
  engine::Ref<LinkObject> currentLinkObject;

  // Adds a recognised link label and returns it, to bind its click.
  Link& AddLink(const std::string& label);

  void Awake() override;
  void OnDestroy() override;

  void PreparseTags(engine::RichTextLabel::TextContainer& container);
  void GenerateLink(const std::string& text, const engine::RichTextLabel::CharacterLayout& info);
  void ClearLinks();

 private:
  void Hook();
  void Unhook();
  engine::Ref<engine::RichTextLabel> hooked_;
  engine::Event<engine::RichTextLabel::TextContainer&>::Handle preParseHandle_ = 0;
  engine::Event<const std::string&, const engine::RichTextLabel::CharacterLayout&>::Handle
      customHandle_ = 0;
  engine::Event<>::Handle rebuildHandle_ = 0;
};
