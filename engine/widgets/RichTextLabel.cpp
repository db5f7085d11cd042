/*
 * Turns a label's text into what is drawn: styled runs for inline tags, and a Markdown layout for
 * one width and font size. Both are built on demand and kept; a change of the text drops them, and
 * Parse or Rendered builds them again for the next reader. markupEnd_ cuts text_ into markup,
 * which is scanned for tags, and content, which is not. Selection and taps use the layout rendered
 * last.
 */
#include "engine/widgets/RichTextLabel.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/text/Utf.h"
#include "engine/widgets/LabelLayout.h"

namespace engine {

void RichTextLabel::SetText(std::string text) {
  // npos marks the whole text as markup, 0 the whole text as content. The test below compares this
  // too, so the same words set again after a change of kind are still taken up.
  size_t markupEnd = kind == TextKind::Markup ? std::string::npos : 0;
  if (text == text_ && markupEnd == markupEnd_) return;
  markupEnd_ = markupEnd;
  parsed_ = false;
  // Replaced only if a layout was made: after two changes with no rendering between, the older
  // layout stays as the one to build on.
  if (rendered_) previousRendered_ = std::move(rendered_);
  rendered_.reset();
  ClearSelection();
  AssignText(std::move(text));
  onRebuilt.Invoke();
}

void RichTextLabel::SetText(std::string markup, std::string content) {
  // Read before the move below. The same joined text can be cut elsewhere: "a" + "bc" and "ab" +
  // "c" differ only in this.
  size_t markupEnd = markup.size();
  std::string text = std::move(markup) + content;
  if (text == text_ && markupEnd == markupEnd_) return;
  markupEnd_ = markupEnd;
  parsed_ = false;
  if (rendered_) previousRendered_ = std::move(rendered_);
  rendered_.reset();
  ClearSelection();
  AssignText(std::move(text));
  onRebuilt.Invoke();
}

const std::string& RichTextLabel::PlainText() const {
  Parse();
  return plain_;
}

const std::vector<RichTextLabel::Run>& RichTextLabel::Runs() const {
  Parse();
  return runs_;
}

void RichTextLabel::LogicalTextChanged() {
  if (rendered_) previousRendered_ = std::move(rendered_);
  rendered_.reset();
  ClearSelection();
}

std::shared_ptr<const RichLayoutResult> RichTextLabel::Rendered(float width) const {
  if (rendered_ && renderedWidth_ == width && renderedSize_ == fontSize) return rendered_;
  const std::string& logical = LogicalText();
  // The addresses tell whether the logical text is text_ itself; if so, the markup in front is
  // left out. The min turns npos into the text's length, since substr throws beyond the end.
  const std::string_view source =
      &logical != &text_ ? std::string_view(logical)
                         : std::string_view(text_).substr(std::min(markupEnd_, text_.size()));
  // A growing answer parses again only what follows its last paragraph break.
  const RichDocument& document = markdown_.Parse(source);
  // The layout of the text before (or of this text in another width, which LayOutRich then
  // does not use): a growing answer lays out only its last lines again.
  std::shared_ptr<const RichLayoutResult> previous =
      previousRendered_ ? std::move(previousRendered_) : rendered_;
  previousRendered_.reset();
  rendered_ = LayOutRich(document, width, fontSize, lineSpacing, markdown_.Kept(),
                         markdown_.PreviousTail(), std::move(previous));
  renderedWidth_ = width;
  renderedSize_ = fontSize;
  return rendered_;
}

void RichTextLabel::SelectFrom(float x, float y) {
  if (!rendered_) return ClearSelection();
  selectionAnchor_ = selectionFocus_ = rendered_->CaretAt(x, y);
}

void RichTextLabel::SelectTo(float x, float y) {
  if (!rendered_ || selectionAnchor_.piece < 0) return;
  selectionFocus_ = rendered_->CaretAt(x, y);
}

std::pair<RichCaret, RichCaret> RichTextLabel::Selection() const {
  // A drag backwards leaves the focus before the anchor. Only the returned pair is put in order,
  // so the drag can still cross back.
  return selectionFocus_ < selectionAnchor_ ? std::pair{selectionFocus_, selectionAnchor_}
                                            : std::pair{selectionAnchor_, selectionFocus_};
}

std::string RichTextLabel::SelectedText() const {
  if (!rendered_ || !HasSelection()) return {};
  auto [from, to] = Selection();
  return rendered_->TextBetween(from, to);
}

bool RichTextLabel::TapAt(float x, float y) {
  if (!RendersMarkdown() || !rendered_) return false;
  // The layout drawn last answers, so that the tap lands on what is on screen.
  std::shared_ptr<const RichLayoutResult> layout = rendered_;
  // The copy control is asked first and wins over a link at the same point. The local pointer
  // keeps the string passed on alive even if a listener sets a new text.
  if (int code = layout->CopyControlAt(x, y); code >= 0) {
    onCodeCopied.Invoke(layout->codeBlocks[static_cast<size_t>(code)].source);
    return true;
  }
  if (int link = layout->LinkAt(x, y); link >= 0) {
    onLinkClicked.Invoke(layout->links[static_cast<size_t>(link)]);
    return true;
  }
  return false;
}

void RichTextLabel::Parse() const {
  if (parsed_) return;
  // Set before the handlers run: one that reads PlainText() or Runs() then returns at the test
  // above instead of parsing again without end.
  parsed_ = true;
  plain_.clear();
  runs_.clear();
  const size_t split = std::min(markupEnd_, text_.size());
  std::string source = text_.substr(0, split);
  if (split == text_.size()) {
    if (preParse) source = preParse(source);
    if (onPreParse.ListenerCount() > 0) {
      TextContainer container{std::move(source)};
      onPreParse.Invoke(container);
      source = std::move(container.text);
    }
  }
  Color current = color;
  bool bold = this->bold;
  std::string tag;
  Run run{{}, current, bold, tag};
  auto flush = [&] {
    if (!run.text.empty()) runs_.push_back(run);
    run = Run{{}, current, bold, tag};
  };
  size_t i = 0;
  while (i < source.size()) {
    if (source[i] == '<') {
      size_t close = source.find('>', i);
      if (close != std::string::npos) {
        std::string inner = source.substr(i + 1, close - i - 1);
        bool known = true;
        Color nextColor = current;
        bool nextBold = bold;
        std::string nextTag = tag;
        // Tags do not nest: in "<c=A>x<c=B>y</c>z" the z takes the label's own colour, not A's. An
        // unknown preset name also gives the label's colour, and its tag is still removed.
        if (inner.rfind("c=", 0) == 0) {
          auto it = colorPresets.find(inner.substr(2));
          nextColor = it != colorPresets.end() ? it->second : color;
        } else if (inner == "/c") {
          nextColor = color;
        } else if (inner == "clear") {
          nextColor = color;
          nextBold = this->bold;
          nextTag.clear();
        } else if (inner == "b") {
          nextBold = true;
        } else if (inner == "/b") {
          nextBold = this->bold;
        } else if (inner.rfind("e2=", 0) == 0) {
          nextTag = inner.substr(3);
        } else if (inner == "/e2") {
          nextTag.clear();
        } else {
          // Only the '<' then becomes text and the scan goes on right behind it, so in "<x<b>" the
          // "<x" is shown and the "<b>" still takes effect.
          known = false;
        }
        if (known) {
          // Files the text so far under the old style, so it has to come before the new one is
          // taken over.
          flush();
          current = nextColor;
          bold = nextBold;
          tag = nextTag;
          run = Run{{}, current, bold, tag};
          i = close + 1;
          continue;
        }
      }
    }
    // Going byte by byte splits no character, as '<' and '>' never occur inside a longer UTF-8
    // sequence. Each byte goes to both strings, so plain_ equals the texts of the runs joined.
    run.text += source[i];
    plain_ += source[i];
    ++i;
  }
  // The content after the app's markup is text as written, in the style the markup left.
  if (split < text_.size()) {
    std::string content = text_.substr(split);
    if (contentFilter) content = contentFilter(content);
    run.text += content;
    plain_ += content;
  }
  flush();
}

float RichTextLabel::LineHeight(int line) const {
  auto layout = LayOutLabel(*this);
  if (line < 0 || static_cast<size_t>(line) >= layout->lines.size()) return 0;
  return layout->lines[static_cast<size_t>(line)].height;
}

void RichTextLabel::Update() {
  if (onCustomCharacter.ListenerCount() > 0 || onLayoutRebuilt.ListenerCount() > 0) RefreshLayout();
}

void RichTextLabel::RefreshLayout() {
  if (kind != TextKind::Markup) return;
  const SceneObject& object = gameObject();
  const Rect rect = object.WorldRect();
  const Vec2 scale = object.WorldScale();
  const float width = scale.x != 0 ? rect.width / scale.x : 0;
  const float height = scale.y != 0 ? rect.height / scale.y : 0;
  if (layoutRevision_ == revision_ && width == layoutWidth_ && height == layoutHeight_) return;
  // Noted before the listeners are called, so that one calling RefreshLayout again returns at the
  // test above.
  layoutRevision_ = revision_;
  layoutWidth_ = width;
  layoutHeight_ = height;
  onLayoutRebuilt.Invoke();
  if (onCustomCharacter.ListenerCount() == 0) return;
  auto layout = LayOutLabel(*this);
  const float originX = LabelOriginX(*this, *layout, width);
  const auto& xs = layout->characterX;
  // Counts UTF-16 units over all runs, untagged ones too, while `at` counts bytes of one run. A
  // character beyond U+FFFF moves `at` by 4 and this by 2.
  int index = 0;
  // Copied: a handler may change the label.
  const std::vector<Run> runs = Runs();
  for (const Run& run : runs) {
    size_t at = 0;
    while (at < run.text.size()) {
      DecodedCodePoint d = DecodeUtf8(run.text, at);
      at += std::max<uint32_t>(1, d.byteLength);
      const int units = static_cast<int>(Utf16UnitsOf(d.codePoint));
      // The entry behind the character must exist as well, since its right edge may be read from
      // there.
      if (!run.callbackTag.empty() && d.codePoint != '\n' &&
          static_cast<size_t>(index + units) < xs.size()) {
        const int line = layout->LineOfCharacter(index);
        const TextLine& l = layout->lines[static_cast<size_t>(line)];
        CharacterLayout c;
        c.x = originX + xs[static_cast<size_t>(index)];
        // Turns a distance from the top into one from the bottom: in a label 100 high, a line at
        // top 20 with height 10 gets y 70.
        c.y = height - (l.top + l.height);
        c.line = line;
        c.index = index;
        c.units = units;
        c.character = d.codePoint;
        // The caret after the line's last character stands on the next line: the line's own
        // end is this character's right edge then.
        const bool lastOnLine = layout->LineOfCharacter(index + units) != line;
        c.rightX = originX + (lastOnLine ? std::max(xs[static_cast<size_t>(index)], l.x + l.width)
                                         : xs[static_cast<size_t>(index + units)]);
        onCustomCharacter.Invoke(run.callbackTag, c);
      }
      index += units;
    }
  }
}

}  // namespace engine
