// Markdown as the answers carry it: parsed from a view with no terminator after it (the
// input is copied to a buffer of exactly its size), and laid into a rich document.
#include <memory>
#include <string>

#include "engine/text/RichDocument.h"
#include "platform/markdown/MarkdownParser.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

class CountingSink final : public platform::MarkdownSink {
 public:
  explicit CountingSink(std::size_t inputSize) : inputSize_(inputSize) {}
  void EnterBlock(platform::MarkdownBlock, const platform::MarkdownBlockInfo&) override {
    ++depth_;
  }
  void LeaveBlock(platform::MarkdownBlock) override { --depth_; }
  void EnterSpan(platform::MarkdownSpan, const platform::MarkdownSpanInfo& info) override {
    fuzz::Check(info.href.size() <= 4 * inputSize_ + 16, "a link address longer than the text");
  }
  void LeaveSpan(platform::MarkdownSpan) override {}
  void Text(platform::MarkdownText, std::string_view text) override {
    fuzz::Check(text.size() <= 4 * inputSize_ + 16, "a text piece longer than the text");
  }
  int Depth() const { return depth_; }

 private:
  std::size_t inputSize_;
  int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto exact = std::make_unique<char[]>(size ? size : 1);
  std::copy(data, data + size, exact.get());
  std::string_view text(exact.get(), size);
  CountingSink sink(size);
  platform::ParseMarkdown(text, sink);
  fuzz::Check(sink.Depth() == 0, "blocks entered and left do not match");
  engine::RichDocument doc = engine::MarkdownDocument(text);
  (void)engine::MarkdownPlainText(text);
  return 0;
}
