#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/vision/TextRecognizer.h"
#include "tests/support/TextPage.h"

namespace server {
namespace {

// An engine made for a page is kept for the next while pages come, given back once none has
// come for the idle time, and made again for the next page, which reads the same.
TEST(TextRecognizerIdle, EnginesAreGivenBackWhenIdleAndMadeAgainForTheNextPage) {
  TextRecognizer recognizer("", 1, std::chrono::seconds(2));
  const platform::Texture page = testsupport::RenderTextPage({"Hello world"}, 700, 200);
  const Recognition first = recognizer.Recognize(page, "eng", std::chrono::seconds(60));
  ASSERT_EQ(first.outcome, Recognition::Outcome::Ok) << first.error;
  EXPECT_NE(first.text.find("Hello"), std::string::npos) << first.text;
  EXPECT_EQ(recognizer.IdleEngines(), 1u);

  for (int i = 0; i < 3000 && recognizer.IdleEngines() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recognizer.IdleEngines(), 0u);

  const Recognition second = recognizer.Recognize(page, "eng", std::chrono::seconds(60));
  ASSERT_EQ(second.outcome, Recognition::Outcome::Ok) << second.error;
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(recognizer.IdleEngines(), 1u);
}

}  // namespace
}  // namespace server
