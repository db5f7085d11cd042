#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/text/RichLayout.h"
#include "engine/widgets/Label.h"

namespace engine {

// How a rich-text label reads its text.
enum class TextKind {
  Markup,    // the app's own text: its tags are markup
  Literal,   // text from the model or the user: shown exactly as written
  Markdown,  // text from the model or the user, rendered as Markdown
};

// A label whose text carries inline markup. The text is kept verbatim (tags included), so what
// the app sets is what it reads back; drawing and layout use the parsed runs.
// Recognised tags: "<c=NAME>" selects the colour preset NAME until "</c>" or the next "<c=";
// "<clear>" closes every open tag (colour, bold, callback span); "<b>"/"</b>" bold;
// "<e2=ID>"..."</e2>" marks a span handed to the per-character callback. Anything else in angle
// brackets is text.
//
// Only the app's own text is markup. Text from the model or the user is content: a label of
// kind Literal or Markdown takes its whole text as content, and SetText(markup, content) puts
// the app's markup before content on any label. Content is never parsed for tags.
class RichTextLabel : public Label {
 public:
  struct Run {
    std::string text;
    Color color;
    bool bold = false;
    std::string callbackTag;  // the ID of an enclosing "<e2=ID>", else empty
  };

  TextKind kind = TextKind::Markup;
  // Named colour presets, such as "Copy", "Title" and "blue". Call PresetsChanged after
  // changing them on a label that has text.
  std::map<std::string, Color> colorPresets;
  void PresetsChanged() { parsed_ = false; }
  // Called with the app's markup before it is parsed; its result is what gets parsed.
  std::function<std::string(const std::string&)> preParse;
  // Called with the content (the text after the app's markup) before a Literal label shows
  // it; its result is shown literally. For display transforms such as shortening.
  std::function<std::string(const std::string&)> contentFilter;
  // Raised when the parsed form has been rebuilt (after a text change).
  Event<> onRebuilt;

  // The text handed to the pre-parse handlers; a handler may replace it.
  struct TextContainer {
    std::string text;
  };
  // Handlers called in the order added, each with what the one before left (after preParse),
  // before the label parses the app's markup. Content text never reaches them.
  Event<TextContainer&> onPreParse;
  // One character inside "<e2=...>" as laid out: the left of its box and the bottom of its
  // line (label units from the label's bottom-left corner, y up), its line, its UTF-16 index in
  // the drawn text and the units it takes, the character, and the x of its right edge.
  struct CharacterLayout {
    float x = 0;
    float y = 0;
    int line = 0;
    int index = 0;
    int units = 1;
    char32_t character = 0;
    float rightX = 0;
  };
  // Called once for every character inside "<e2=TEXT>" with TEXT, each time the layout is
  // rebuilt (after onLayoutRebuilt). Only for labels of kind Markup.
  Event<const std::string&, const CharacterLayout&> onCustomCharacter;
  // Raised when the layout is rebuilt for a new text or a new size (checked once a frame while
  // somebody listens), before the custom-character calls of the new layout.
  Event<> onLayoutRebuilt;
  // The height of line `line` in the current layout (0 past the last line).
  float LineHeight(int line) const;
  // Runs the layout pass at once when the text or the size changed since the last one.
  void RefreshLayout();
  void Update() override;

  // Markdown rendering: colours of code panels, links, markers and rules.
  Color codeBackground{0, 0, 0, 0.35f};
  Color linkColor{0.35f, 0.66f, 1, 1};
  Color mutedColor{0.55f, 0.6f, 0.65f, 1};
  // A tap on a link (with its address) or on a code block's copy control (with its code).
  Event<const std::string&> onLinkClicked;
  Event<const std::string&> onCodeCopied;

  void SetText(std::string text) override;
  // The app's `markup` followed by `content`, which is shown literally (rendered as Markdown
  // on a Markdown label). Text() is the two joined.
  void SetText(std::string markup, std::string content);
  // The text with markup removed: what is drawn and laid out (the content as written on a
  // Markdown label).
  const std::string& PlainText() const;
  const std::vector<Run>& Runs() const;

  // Whether the label renders Markdown.
  bool RendersMarkdown() const { return kind == TextKind::Markdown; }
  // The rendered Markdown laid out `width` units wide (kept until the text or width changes).
  // While a shaped text stands (SetShapedText), the text as written is what is rendered: the
  // label holds the shaped form for its readers and draws the Markdown of the written one.
  std::shared_ptr<const RichLayoutResult> Rendered(float width) const;
  // A tap at (x, y) in the label's units from its top-left corner: follows a link or copies a
  // code block. Returns whether the tap did something.
  bool TapAt(float x, float y);

  // Selection with the pointer, in the label's units from its top-left corner: a press starts
  // it, moves extend it. The selected text is what the label shows there (as Ctrl+C copies
  // it); a change of the text ends the selection.
  void SelectFrom(float x, float y);
  void SelectTo(float x, float y);
  void ClearSelection() { selectionAnchor_ = selectionFocus_ = {}; }
  bool HasSelection() const { return selectionAnchor_ != selectionFocus_; }
  std::string SelectedText() const;
  // The selection's ends in reading order (valid while HasSelection()).
  std::pair<RichCaret, RichCaret> Selection() const;

 protected:
  void LogicalTextChanged() override;

 private:
  void Parse() const;
  size_t markupEnd_ = std::string::npos;  // bytes of text_ that are the app's markup
  mutable bool parsed_ = false;
  mutable std::string plain_;
  mutable std::vector<Run> runs_;
  mutable std::shared_ptr<const RichLayoutResult> rendered_;
  // The layout of the text before, whose first blocks and lines the next layout keeps, and the
  // document of the text rendered last.
  mutable std::shared_ptr<const RichLayoutResult> previousRendered_;
  mutable GrowingMarkdown markdown_;
  mutable float renderedWidth_ = -1;
  mutable float renderedSize_ = -1;
  RichCaret selectionAnchor_;
  RichCaret selectionFocus_;
  unsigned layoutRevision_ = ~0u;
  float layoutWidth_ = -1;
  float layoutHeight_ = -1;
};

}  // namespace engine
