#include "platform/text/RightToLeft.h"

#include <algorithm>
#include <unordered_map>

#include "platform/json/Utf8.h"
#include "platform/text/ArabicShaper.h"

namespace platform::rtl {
namespace {

// Whether `tag` (without its angle brackets) reads as markup: a name, optionally after "/",
// then the end or "=".
bool IsMarkupTag(std::string_view tag) {
  if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
  size_t i = 0;
  while (i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '_')) ++i;
  // "b", "/b" and "color=red" pass, while " 4 " from "3 < 4 > 2" and "a b" do not and stay visible
  // text. Testing i first also guards tag[0] when the tag is empty.
  return i > 0 && std::isalpha(static_cast<unsigned char>(tag[0])) &&
         (i == tag.size() || tag[i] == '=');
}

// `units` as UTF-8 in `out` (replacing its content), unpaired surrogates as U+FFFD.
void AppendUtf8(std::u16string_view units, std::string& out) {
  // Clearing here lets a caller reuse one buffer over many words.
  out.clear();
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // For example 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    platform::AppendUtf8(out, c);  // an unpaired surrogate becomes U+FFFD
  }
}

std::string TagName(std::string_view tag) {
  if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
  // "/color" and "color=red" both give "color", which is how a closing tag finds its opening one.
  return std::string(tag.substr(0, tag.find('=')));
}

// A text without its tags, in UTF-16, and for each unit the tags open there (an index into
// `states`, each state the opening tags in the order they were opened).
struct Marked {
  std::u16string text;
  // Runs parallel to `text`, one entry per unit; code that changes the length of one must change
  // the other.
  std::vector<int> state;
  // State 0 is the empty tag list, and EmitLine relies on that to begin and end each line with no
  // tag open.
  std::vector<std::vector<std::string>> states{{}};
};

Marked Parse(std::string_view source) {
  Marked m;
  std::vector<std::string> open;
  int current = 0;
  auto enter = [&] {
    // Equal tag lists share one index, so comparing two indexes is enough to tell whether the tags
    // differ. Order counts: bold inside italic is another state than italic inside bold.
    auto it = std::find(m.states.begin(), m.states.end(), open);
    if (it == m.states.end()) {
      m.states.push_back(open);
      it = m.states.end() - 1;
    }
    current = static_cast<int>(it - m.states.begin());
  };
  size_t i = 0;
  std::string piece;
  auto flush = [&] {
    // Must run before the open tags change, because the whole piece is given the state in force
    // while it was read. Pieces end only at a tag or at the end of the text, so no multi-byte
    // character is split.
    std::u16string units = ArabicShaper::ToUtf16(piece);
    m.text += units;
    m.state.insert(m.state.end(), units.size(), current);
    piece.clear();
  };
  while (i < source.size()) {
    if (source[i] == '<') {
      size_t close = source.find('>', i);
      if (close != std::string_view::npos) {
        std::string_view inner = source.substr(i + 1, close - i - 1);
        if (IsMarkupTag(inner)) {
          flush();
          if (inner == "clear") {
            open.clear();
          } else if (inner[0] == '/') {
            std::string name = TagName(inner);
            // The innermost tag of that name is removed, even when others were opened after it:
            // closing b with b and i open leaves i. A closing tag without a match is dropped from
            // the text.
            for (auto it = open.rbegin(); it != open.rend(); ++it)
              if (TagName(std::string_view(*it).substr(1, it->size() - 2)) == name) {
                // base() of the next reverse iterator points at the same element as `it`, the
                // forward form that erase needs.
                open.erase(std::next(it).base());
                break;
              }
          } else {
            open.emplace_back(source.substr(i, close - i + 1));
          }
          enter();
          i = close + 1;
          continue;
        }
      }
    }
    // A "<" that starts no tag, or has no ">" after it, is kept as text.
    piece += source[i++];
  }
  flush();
  return m;
}

std::string Closing(const std::string& opening) {
  std::string name = TagName(std::string_view(opening).substr(1, opening.size() - 2));
  return "</" + name + ">";
}

// Letter shaping of each run of one state on its own, so tags never move inside a ligature.
Marked ShapeRuns(const Marked& in, bool arabicDigits) {
  Marked out;
  out.states = in.states;
  size_t i = 0;
  while (i < in.text.size()) {
    size_t j = i;
    while (j < in.text.size() && in.state[j] == in.state[i]) ++j;
    std::u16string shaped = ArabicShaper::ShapeLetters(
        std::u16string_view(in.text).substr(i, j - i), false, arabicDigits);
    out.text += shaped;
    // The state is repeated for the shaped length, not the source length, since lam-alef turns two
    // units into one.
    out.state.insert(out.state.end(), shaped.size(), in.state[i]);
    i = j;
  }
  return out;
}

// One line of a shaped text, [from, to), in visual order with its tags.
std::string EmitLine(const Marked& m, size_t from, size_t to, bool rightToLeft) {
  std::u16string_view line = std::u16string_view(m.text).substr(from, to - from);
  std::vector<int32_t> logical;
  std::u16string visual = ArabicShaper::VisualOrder(line, &logical, rightToLeft);
  if (logical.size() != visual.size()) {
    logical.resize(visual.size());
    for (size_t k = 0; k < logical.size(); ++k) logical[k] = static_cast<int32_t>(k);
  }
  std::string out;
  int current = 0;
  std::u16string run;
  auto flush = [&] {
    out += ArabicShaper::ToUtf8(run);
    run.clear();
  };
  auto switchTo = [&](int next) {
    if (next == current) return;
    flush();
    const auto& was = m.states[static_cast<size_t>(current)];
    for (auto it = was.rbegin(); it != was.rend(); ++it) out += Closing(*it);
    for (const auto& tag : m.states[static_cast<size_t>(next)]) out += tag;
    current = next;
  };
  for (size_t k = 0; k < visual.size(); ++k) {
    switchTo(m.state[from + static_cast<size_t>(logical[k])]);
    run += visual[k];
  }
  switchTo(0);
  flush();
  return out;
}

// Greedy packing of the words of [from, to) of `text` (split at single spaces) into line
// ranges; the space at a break belongs to no line.
std::vector<std::pair<size_t, size_t>> PackRanges(std::u16string_view text, size_t from, size_t to,
                                                  float width, const Measure& measure) {
  std::vector<std::pair<size_t, size_t>> words;
  size_t start = from;
  // k runs up to and including `to` so that the last word is added too; this also makes `words`
  // non-empty, which front() below needs. Two spaces in a row give an empty word between them, so
  // the spacing inside a line is preserved.
  for (size_t k = from; k <= to; ++k)
    if (k == to || text[k] == u' ') {
      words.emplace_back(start, k);
      start = k + 1;
    }
  // Each word is measured in its visual form, as it is drawn, once per distinct word.
  std::unordered_map<std::u16string_view, float> widths;
  std::string utf8;
  auto widthOf = [&](size_t a, size_t b) {
    // The map's keys are views into `text`, which outlives them here.
    std::u16string_view word = text.substr(a, b - a);
    auto [it, added] = widths.try_emplace(word, 0.f);
    if (added) {
      AppendUtf8(ArabicShaper::VisualOrder(word), utf8);
      it->second = measure(utf8);
    }
    return it->second;
  };
  // A lone space has no ink; its advance is what it adds between two marks.
  const float space = measure("| |") - measure("||");
  std::vector<std::pair<size_t, size_t>> lines;
  size_t lineStart = words.front().first, lineEnd = words.front().second;
  float lineWidth = widthOf(lineStart, lineEnd);
  for (size_t w = 1; w < words.size(); ++w) {
    float wordWidth = widthOf(words[w].first, words[w].second);
    // With width 100, a space of 5 and words of 40, 50 and 30, the first two make 95 and fit;
    // adding the third would make 130, so it starts a new line. An exact fit stays on the line,
    // and a word wider than the limit is not split.
    float candidate = lineWidth + space + wordWidth;
    if (candidate > width) {
      lines.emplace_back(lineStart, lineEnd);
      lineStart = words[w].first;
      lineEnd = words[w].second;
      lineWidth = wordWidth;
    } else {
      lineEnd = words[w].second;
      lineWidth = candidate;
    }
  }
  // The last range is empty when a trailing space caused the final break; it would only add a
  // blank line.
  if (lineEnd > lineStart) lines.emplace_back(lineStart, lineEnd);
  return lines;
}

}  // namespace

std::vector<std::string> PackParagraph(std::string_view paragraph, float width,
                                       const Measure& measure, bool arabicDigits) {
  std::u16string shaped =
      ArabicShaper::ShapeLetters(ArabicShaper::ToUtf16(paragraph), false, arabicDigits);
  std::vector<std::string> lines;
  if (shaped.empty()) return lines;
  const bool rightToLeft = ArabicShaper::IsRightToLeftParagraph(shaped);
  for (auto [a, b] : PackRanges(shaped, 0, shaped.size(), width, measure))
    lines.push_back(ArabicShaper::ToUtf8(ArabicShaper::VisualOrder(
        std::u16string_view(shaped).substr(a, b - a), nullptr, rightToLeft)));
  return lines;
}

namespace {

// Where wrapping may start again: see GrowingWrap.
struct Resume {
  size_t input = 0;
  size_t output = 0;
  int direction = -1;
};

// Wraps `text` from byte `at.input` (the start of a paragraph, or of a line inside one whose
// text before had the direction `at.direction`) onto `out`, which holds the wrapping of what
// lies before. Returns where a text that goes on from `text` may start again: the second last
// line of the last paragraph, whose first word is complete (a line after it follows), so
// every line before it stays as it is whatever is added at the end.
Resume WrapFrom(std::string_view text, Resume at, float width, const Measure& measure,
                const std::string& lineBreak, bool arabicDigits, std::string& out) {
  Resume next = at;
  size_t start = at.input;
  int direction = at.direction;
  while (true) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view paragraph = text.substr(start, end - start);
    std::u16string shaped =
        ArabicShaper::ShapeLetters(ArabicShaper::ToUtf16(paragraph), false, arabicDigits);
    std::vector<std::pair<size_t, size_t>> lines;
    if (!shaped.empty()) lines = PackRanges(shaped, 0, shaped.size(), width, measure);
    const bool rightToLeft =
        direction >= 0 ? direction == 1 : ArabicShaper::IsRightToLeftParagraph(shaped);
    next = {start, out.size(), direction};
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += lineBreak;
      if (i + 2 == lines.size()) {
        // Its first word is the one after the spaces before it, in the text as written too.
        const size_t from = lines[i].first;
        const size_t spaces =
            static_cast<size_t>(std::count(shaped.begin(), shaped.begin() + from, u' '));
        size_t byte = start;
        for (size_t k = 0; k < spaces; ++k) byte = text.find(' ', byte) + 1;
        const int before =
            ArabicShaper::FirstStrongDirection(std::u16string_view(shaped).substr(0, from));
        next = {byte, out.size(), direction >= 0 ? direction : before};
      }
      out += ArabicShaper::ToUtf8(ArabicShaper::VisualOrder(
          std::u16string_view(shaped).substr(lines[i].first, lines[i].second - lines[i].first),
          nullptr, rightToLeft));
    }
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
    direction = -1;
  }
  return next;
}

}  // namespace

std::string Wrap(std::string_view text, float width, const Measure& measure,
                 const std::string& lineBreak, bool arabicDigits) {
  if (!ArabicShaper::HasArabicLetters(text)) return std::string(text);
  std::string out;
  WrapFrom(text, {}, width, measure, lineBreak, arabicDigits, out);
  return out;
}

const std::string& GrowingWrap::Wrap(std::string_view text, float width, const Measure& measure,
                                     uint64_t measureKey, const std::string& lineBreak,
                                     bool arabicDigits) {
  const bool goesOn = arabic_ && width == width_ && measureKey == measureKey_ &&
                      lineBreak == lineBreak_ && arabicDigits == arabicDigits_ &&
                      text.size() >= input_.size() && text.compare(0, input_.size(), input_) == 0;
  if (goesOn) {
    input_.append(text.substr(input_.size()));
  } else {
    input_.assign(text);
    width_ = width;
    measureKey_ = measureKey;
    lineBreak_ = lineBreak;
    arabicDigits_ = arabicDigits;
    arabic_ = ArabicShaper::HasArabicLetters(text);
    resumeInput_ = resumeOutput_ = 0;
    resumeDirection_ = -1;
  }
  if (!arabic_) {
    output_.assign(text);
    return output_;
  }
  output_.resize(resumeOutput_);
  const Resume next = WrapFrom(input_, {resumeInput_, resumeOutput_, resumeDirection_}, width,
                               measure, lineBreak, arabicDigits, output_);
  resumeInput_ = next.input;
  resumeOutput_ = next.output;
  resumeDirection_ = next.direction;
  return output_;
}

std::string ShapeMarkedUp(std::string_view text, bool arabicDigits, float width,
                          const Measure& measure) {
  if (!ArabicShaper::HasArabicLetters(text)) return std::string(text);
  Marked shaped = ShapeRuns(Parse(text), arabicDigits);
  std::string out;
  size_t start = 0;
  const size_t n = shaped.text.size();
  while (true) {
    size_t end = shaped.text.find(u'\n', start);
    if (end == std::u16string::npos) end = n;
    std::vector<std::pair<size_t, size_t>> lines;
    if (width > 0 && measure && end > start)
      lines = PackRanges(shaped.text, start, end, width, measure);
    else
      lines.emplace_back(start, end);
    const bool rightToLeft = ArabicShaper::IsRightToLeftParagraph(
        std::u16string_view(shaped.text).substr(start, end - start));
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += EmitLine(shaped, lines[i].first, lines[i].second, rightToLeft);
    }
    if (end == n) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace platform::rtl
