// Cost of laying out a streamed answer once per partial result: the whole text so far is laid
// out again at the answer label's width on every update.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/text/RichDocument.h"
#include "engine/text/RichLayout.h"
#include "engine/text/TextLayout.h"

namespace {

// An answer of `chunks` streamed chunks of about five bytes each, English prose with line
// breaks between paragraphs; or Japanese when `japanese` is set.
std::vector<std::string> Prefixes(int chunks, bool japanese) {
  static const char* kEnglish[] = {"The ",  "answer", " grows", " as",   " it",   " arrives",
                                   ", one", " chunk", " at a",  " time", ".",     " Each",
                                   " part", " is",    " laid",  " out",  " anew", ".\n\n"};
  static const char* kJapanese[] = {"日本", "語の", "文章", "は、", "少し",
                                    "ずつ", "届き", "ます", "。",   "\n"};
  std::vector<std::string> out;
  std::string text;
  for (int i = 0; i < chunks; ++i) {
    if (japanese) {
      text += kJapanese[i % std::size(kJapanese)];
    } else {
      text += kEnglish[i % std::size(kEnglish)];
    }
    out.push_back(text);
  }
  return out;
}

// `growing`: the texts come in streaming order, each one chunk longer than the one before, as
// the label sees them. Otherwise they come in reverse, so nothing of the previous layout can be
// reused: the cost of laying out such a text from scratch.
void LayoutAnswer(benchmark::State& state, bool japanese, bool growing) {
  const int chunks = static_cast<int>(state.range(0));
  const std::vector<std::string> prefixes = Prefixes(chunks, japanese);
  engine::TextLayout& layout = engine::TextLayout::Shared();
  engine::TextStyle style;
  style.fontSize = 36;
  style.wrapWidth = 700;
  // Cycle through the last updates' texts, more of them than the cache keeps, so that every
  // iteration is a real layout.
  const size_t window = engine::TextLayout::kCacheSize * 2;
  size_t i = 0;
  size_t lines = 0;
  for (auto _ : state) {
    size_t step = i++ % window;
    size_t index = growing ? prefixes.size() - window + step : prefixes.size() - 1 - step;
    auto result = layout.Layout(prefixes[index], style);
    lines = result->lines.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(prefixes.back().size());
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_LayoutStreamedEnglish(benchmark::State& state) { LayoutAnswer(state, false, true); }
void BM_LayoutScratchEnglish(benchmark::State& state) { LayoutAnswer(state, false, false); }
void BM_LayoutStreamedJapanese(benchmark::State& state) { LayoutAnswer(state, true, true); }
void BM_LayoutScratchJapanese(benchmark::State& state) { LayoutAnswer(state, true, false); }
BENCHMARK(BM_LayoutStreamedEnglish)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutScratchEnglish)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutStreamedJapanese)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutScratchJapanese)->Arg(4000)->Unit(benchmark::kMicrosecond);

// A repeated question about the same text (drawing, then line information) is a cache hit.
void BM_LayoutCacheHit(benchmark::State& state) {
  const std::string text = Prefixes(4000, false).back();
  engine::TextLayout& layout = engine::TextLayout::Shared();
  engine::TextStyle style;
  style.wrapWidth = 700;
  layout.Layout(text, style);
  for (auto _ : state) benchmark::DoNotOptimize(layout.Layout(text, style));
}
BENCHMARK(BM_LayoutCacheHit)->Unit(benchmark::kMicrosecond);

// The measurement the right-to-left wrapping makes for every candidate line.
void BM_TextWidthOfALine(benchmark::State& state) {
  const std::string line = "\uFEE3\uFEAE\uFEA3\uFE91\uFE8E \uFE91\uFEDC \uFED3\uFEF2 ";
  engine::TextLayout& layout = engine::TextLayout::Shared();
  for (auto _ : state) benchmark::DoNotOptimize(layout.TextWidth(line, 36));
}
BENCHMARK(BM_TextWidthOfALine);

// A Markdown answer of `chunks` streamed chunks: headings, prose with inline styles, nested
// lists and fenced code blocks, in turn. Rendering one partial update parses the whole text
// so far and lays it out at the answer label's width.
std::string MarkdownAnswer(int chunks) {
  static const char* kPieces[] = {
      "## Step", " by step", "\n\n",   "First", " **read**", " the",         " `input`",
      " and",    " *check*", " it.",   "\n\n",  "- one",     "\n  - nested", " item",
      "\n- two", "\n\n",     "```cpp", "\nint", " main()",   " {",           "\n  return",
      " 0;",     "\n}",      "\n```",  "\n\n",  "1. Build",  "\n2. Run",     "\n\n"};
  std::string text;
  for (int i = 0; i < chunks; ++i) text += kPieces[i % std::size(kPieces)];
  return text;
}

void BM_RenderMarkdownUpdate(benchmark::State& state) {
  const std::string text = MarkdownAnswer(static_cast<int>(state.range(0)));
  size_t pieces = 0;
  for (auto _ : state) {
    auto layout = engine::LayOutRich(engine::MarkdownDocument(text), 686, 30, 1.1f);
    pieces = layout->pieces.size();
    benchmark::DoNotOptimize(layout);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_RenderMarkdownUpdate)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// The same update as a streaming answer label makes it: the text has grown by one chunk since
// the layout before, whose first blocks are kept.
void BM_RenderMarkdownGrowing(benchmark::State& state) {
  const int chunks = static_cast<int>(state.range(0));
  const std::string before = MarkdownAnswer(chunks - 1);
  const std::string text = MarkdownAnswer(chunks);
  const engine::RichDocument previousDoc = engine::MarkdownDocument(before);
  const auto previous = engine::LayOutRich(previousDoc, 686, 30, 1.1f);
  size_t pieces = 0;
  for (auto _ : state) {
    auto layout = engine::LayOutRich(engine::MarkdownDocument(text), 686, 30, 1.1f, &previousDoc,
                                     previous.get());
    pieces = layout->pieces.size();
    benchmark::DoNotOptimize(layout);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_RenderMarkdownGrowing)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
