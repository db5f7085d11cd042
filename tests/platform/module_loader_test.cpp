#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/module/ModuleLoader.h"
#include "platform/pdf/PdfText.h"
#include "platform/pdf/PdfTextModule.h"
#include "platform/speech/SpeechRecognitionModule.h"
#include "platform/speech/SpeechSynthesisModule.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "platform/vision/TextRecognitionModule.h"
#include "server/speech/OfflineRecognizer.h"
#include "server/vision/TextRecognizer.h"
#include "tests/support/PdfFile.h"
#include "tests/support/TextPage.h"

namespace {

namespace fs = std::filesystem;

// A module that cannot be opened says which one and why, and is tried again on the next open.
struct MissingCase {
  const char* name;
  const char* file;
  const char* entry;
  // What goes into the folder first: nothing, or these bytes as the file.
  const char* bytes;
  // Where the folder is: a fresh empty one, or the modules' own.
  bool ownFolder;
  const char* said;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class ModuleThatCannotOpen : public ::testing::TestWithParam<MissingCase> {};

TEST_P(ModuleThatCannotOpen, SaysWhichAndWhy) {
  const MissingCase& c = GetParam();
  const fs::path folder = fs::temp_directory_path() / ("module-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  if (c.bytes) std::ofstream(folder / c.file) << c.bytes;
  platform::ModuleSlot slot(c.file, c.entry);
  std::string error;
  EXPECT_EQ(slot.OpenFrom(c.ownFolder ? platform::ModuleFolder() : folder.string(), &error),
            nullptr);
  EXPECT_NE(error.find(std::string("the module ") + c.file), std::string::npos) << error;
  EXPECT_NE(error.find(c.said), std::string::npos) << error;
  // Installed meanwhile: the real module from its folder opens through the same slot.
  if (!c.ownFolder) {
    platform::ModuleSlot real(c.file, platform::TextRecognitionModule::kEntry);
    fs::remove(folder / c.file);
    EXPECT_EQ(real.OpenFrom(folder.string(), &error), nullptr);
    EXPECT_NE(real.OpenFrom(platform::ModuleFolder(), &error), nullptr) << error;
  }
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleThatCannotOpen,
    ::testing::Values(MissingCase{"NotInstalled", platform::TextRecognitionModule::kFile,
                                  platform::TextRecognitionModule::kEntry, nullptr, false,
                                  "is not installed"},
                      MissingCase{"NotALibrary", platform::TextRecognitionModule::kFile,
                                  platform::TextRecognitionModule::kEntry, "not a shared library",
                                  false, "could not be loaded"},
                      MissingCase{"AnotherVersion", platform::TextRecognitionModule::kFile,
                                  "tulvor_text_recognition_v0", nullptr, true,
                                  "has no tulvor_text_recognition_v0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each heavy engine's module is mapped only once the engine is first used, not when the
// object that uses it is made. Each case runs in a process of its own, started afresh, so that
// no earlier test has opened the module.
struct FirstUseCase {
  const char* name;
  const char* file;
  // Makes the engine's user (nothing is used yet) and returns its first use, which succeeds.
  std::function<std::function<bool()>()> make;
};

void PrintTo(const FirstUseCase& c, std::ostream* os) { *os << c.name; }

class FirstUse : public ::testing::TestWithParam<FirstUseCase> {};

TEST_P(FirstUse, OpensTheModule) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FirstUseCase& c = GetParam();
  EXPECT_EXIT(
      {
        if (platform::ModuleMapped(c.file)) _exit(2);
        std::function<bool()> use = c.make();
        if (platform::ModuleMapped(c.file)) _exit(3);
        if (!use()) _exit(4);
        _exit(platform::ModuleMapped(c.file) ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Engines, FirstUse,
    ::testing::Values(
        FirstUseCase{
            "TextRecognition", platform::TextRecognitionModule::kFile,
            [] {
              auto recognizer = std::make_shared<server::TextRecognizer>();
              return std::function<bool()>([recognizer] {
                const platform::Texture page =
                    testsupport::RenderTextPage({"Hello world"}, 700, 200);
                return recognizer->Recognize(page, "eng", std::chrono::seconds(60)).outcome ==
                       platform::Recognition::Outcome::Ok;
              });
            }},
        FirstUseCase{"SpeechRecognition", platform::SpeechRecognitionModule::kFile,
                     [] {
                       auto recognizer = std::make_shared<server::OfflineRecognizer>();
                       return std::function<bool()>(
                           [recognizer] { return recognizer->Load(nullptr); });
                     }},
        FirstUseCase{"SpeechSynthesis", platform::SpeechSynthesisModule::kFile,
                     [] {
                       std::shared_ptr<platform::SpeechSynthesizer> synth =
                           platform::MakeEspeakSynthesizer();
                       synth->SetVoice("en-US", 1, 1);
                       return std::function<bool()>(
                           [synth] { return !synth->Synthesize("Hello").samples.empty(); });
                     }},
        FirstUseCase{"PdfText", platform::PdfTextModule::kFile,
                     [] {
                       return std::function<bool()>([] {
                         const fs::path path = fs::temp_directory_path() /
                                               ("module-test-" + std::to_string(getpid()) + ".pdf");
                         std::ofstream(path, std::ios::binary) << testsupport::MakePdf({"A"});
                         const platform::PdfText text = platform::ExtractPdfText(path.string());
                         fs::remove(path);
                         return text.outcome == platform::PdfText::Outcome::Ok && text.text == "A";
                       });
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A module kept between uses is closed once unused for its idle time, and opened again by the
// next use (speech output: espeak-ng stops with it and starts again).
TEST(IdleModule, ClosesTheModuleWhenIdleAndOpensItForTheNextUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const char* file = platform::SpeechSynthesisModule::kFile;
        auto mappedWithin = [file](bool mapped) {
          for (int i = 0; i < 500 && platform::ModuleMapped(file) != mapped; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return platform::ModuleMapped(file) == mapped;
        };
        platform::IdleModule<platform::SpeechSynthesisModule> kept(std::chrono::milliseconds(300));
        std::string error;
        for (int round = 0; round < 2; ++round) {
          auto module = kept.Open(&error);
          if (!module) _exit(2);
          if (module->Synthesize("Hello", "en-us", 50, 175, &error).samples.empty()) _exit(3);
          module.reset();
          // Kept between uses, then closed.
          if (!platform::ModuleMapped(file)) _exit(4);
          if (!mappedWithin(false)) _exit(5);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without its module an engine fails with the reason, and nothing else is affected.
TEST(MissingModule, EachEngineFailsSayingWhichModuleIsMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("TULVOR_MODULE_DIR", "/nonexistent-module-folder", 1);
        const platform::PdfText pdf = platform::ExtractPdfText("/nonexistent.pdf");
        if (pdf.outcome != platform::PdfText::Outcome::Unavailable ||
            pdf.error.find(platform::PdfTextModule::kFile) == std::string::npos)
          _exit(2);
        std::string error;
        auto synth = platform::MakeEspeakSynthesizer();
        if (!synth->Synthesize("Hello", &error).samples.empty() ||
            error.find(platform::SpeechSynthesisModule::kFile) == std::string::npos)
          _exit(3);
        server::TextRecognizer recognizer;
        const platform::Recognition found = recognizer.Recognize(
            testsupport::RenderTextPage({"Hello"}, 300, 100), "eng", std::chrono::seconds(5));
        if (found.outcome != platform::Recognition::Outcome::Failed ||
            found.error.find(platform::TextRecognitionModule::kFile) == std::string::npos)
          _exit(4);
        server::OfflineRecognizer speech;
        error.clear();
        if (speech.Load(&error) ||
            error.find(platform::SpeechRecognitionModule::kFile) == std::string::npos)
          _exit(5);
        // Put back, each opens.
        ::unsetenv("TULVOR_MODULE_DIR");
        if (!speech.Load(&error)) _exit(6);
        _exit(platform::ExtractPdfText("/nonexistent.pdf").outcome ==
                      platform::PdfText::Outcome::Damaged
                  ? 0
                  : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
