/*
 * Checks the mapping of cultures to espeak voices and the scaling of rate and pitch, then
 * synthesizes real speech and judges it by its length. SetVoice holds for the Synthesize calls
 * after it until it is called again, while SynthesizeAs uses a voice for one text only. The bounds
 * on length are loose, because the same text does not come out equally long each time.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "platform/speech/SpeechSynthesizer.h"

namespace {

namespace espeak = platform::espeak;

struct VoiceCase {
  const char* culture;
  const char* voice;
};

// The quotes keep the empty culture visible in a failure message.
void PrintTo(const VoiceCase& c, std::ostream* os) { *os << '"' << c.culture << '"'; }

class VoiceForCulture : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(VoiceForCulture, MapsToTheEspeakVoice) {
  EXPECT_EQ(espeak::VoiceForCulture(GetParam().culture), GetParam().voice);
}

// Underscore and hyphen count alike, and what follows a dot or an at sign is dropped:
// "pt_BR.UTF-8@x" gives "pt-br". Empty, "C" and "POSIX" name no language and fall back to "en-us".
INSTANTIATE_TEST_SUITE_P(Cultures, VoiceForCulture,
                         ::testing::Values(VoiceCase{"en-US", "en-us"}, VoiceCase{"en-GB", "en-us"},
                                           VoiceCase{"pt-BR", "pt-br"}, VoiceCase{"pt-PT", "pt"},
                                           VoiceCase{"tr-TR", "tr"}, VoiceCase{"fr", "fr"},
                                           VoiceCase{"de-DE", "de"}, VoiceCase{"ja-JP", "ja"},
                                           VoiceCase{"ar-SA", "ar"}, VoiceCase{"de_DE.UTF-8", "de"},
                                           VoiceCase{"pt_BR.UTF-8@x", "pt-br"},
                                           VoiceCase{"", "en-us"}, VoiceCase{"C", "en-us"},
                                           VoiceCase{"POSIX", "en-us"}));

TEST(EspeakSettings, RateAndPitchScaleAroundNormalAndStayInRange) {
  // The factor multiplies 175, and the result is rounded and held within 80 to 450: 0.5 gives 87.5
  // and so 88, 0.1 gives 17.5 and so 80, 10 gives 1750 and so 450.
  EXPECT_EQ(espeak::WordsPerMinute(1), 175);
  EXPECT_EQ(espeak::WordsPerMinute(2), 350);
  EXPECT_EQ(espeak::WordsPerMinute(0.5f), 88);
  EXPECT_EQ(espeak::WordsPerMinute(0.1f), 80);
  EXPECT_EQ(espeak::WordsPerMinute(10), 450);
  EXPECT_EQ(espeak::WordsPerMinute(-1), 80);
  // NaN compares false with both limits, so it needs a case of its own, which gives the normal
  // rate.
  EXPECT_EQ(espeak::WordsPerMinute(std::numeric_limits<float>::quiet_NaN()), 175);
  // Pitch multiplies 50 and is held within 0 to 100: 3 gives 150 and so 100. Infinity is taken as
  // normal, not as the highest pitch.
  EXPECT_EQ(espeak::Pitch(1), 50);
  EXPECT_EQ(espeak::Pitch(1.5f), 75);
  EXPECT_EQ(espeak::Pitch(3), 100);
  EXPECT_EQ(espeak::Pitch(-2), 0);
  EXPECT_EQ(espeak::Pitch(std::numeric_limits<float>::infinity()), 50);
}

TEST(EspeakSynthesizer, SpeaksEveryInterfaceLanguageAndFasterAtAHigherRate) {
  // Copied into a string, since a later setlocale call may change what the returned pointer shows.
  std::string before = std::setlocale(LC_CTYPE, nullptr);
  std::string error;
  auto synth = platform::MakeEspeakSynthesizer();
  ASSERT_TRUE(synth);
  EXPECT_TRUE(synth->Synthesize("", &error).samples.empty()) << error;
  // Starting espeak-ng (with the first synthesis) leaves the process's character type as it
  // was.
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);

  synth->SetVoice("en-US", 1, 1);
  auto normal = synth->Synthesize("Hello, this is a test of the speech output.", &error);
  EXPECT_GT(normal.sampleRate, 8000);
  EXPECT_GT(normal.Seconds(), 1.0);
  EXPECT_LT(normal.Seconds(), 6.0);
  synth->SetVoice("en-US", 1, 2);
  auto fast = synth->Synthesize("Hello, this is a test of the speech output.", &error);
  // Twice the rate would ideally halve the length; 0.75 leaves a margin.
  EXPECT_LT(fast.Seconds(), normal.Seconds() * 0.75);

  // Markup in a text is read as text, never obeyed.
  synth->SetVoice("en-US", 1, 1);
  auto tagged = synth->Synthesize("<speak><break time=\"5s\"/>hi</speak>", &error);
  // Had the break been obeyed, it alone would have filled the five seconds.
  EXPECT_LT(tagged.Seconds(), 5.0);

  for (const char* culture :
       {"tr-TR", "fr-FR", "de-DE", "es-ES", "ja-JP", "it-IT", "pt-BR", "ar"}) {
    synth->SetVoice(culture, 1, 1);
    // Digits can be read in each of these languages, so one text serves them all.
    EXPECT_GT(synth->Synthesize("123", &error).samples.size(), 1000u) << culture;
  }
  // Letters beyond ASCII are read as letters of the language.
  synth->SetVoice("ar", 1, 1);
  EXPECT_GT(synth->Synthesize("مرحبا بك", &error).Seconds(), 0.4);
  synth->SetVoice("tr-TR", 1, 1);
  EXPECT_GT(synth->Synthesize("çok güzel bir gün", &error).Seconds(), 0.8);
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

// A text spoken in a voice of its own sounds as that voice does, and the voice set stays for
// the next text.
TEST(EspeakSynthesizer, ATextInAVoiceOfItsOwnLeavesTheVoiceSet) {
  std::string error;
  auto synth = platform::MakeEspeakSynthesizer();
  ASSERT_TRUE(synth);
  const std::string text = "Guten Morgen, hier spricht dein Koch.";
  synth->SetVoice("de-DE", 1, 1);
  const auto german = synth->Synthesize(text, &error);
  ASSERT_FALSE(german.samples.empty()) << error;
  synth->SetVoice("en-US", 1, 1);
  // The same German text again, so that only the voice can account for the difference in length.
  const auto english = synth->Synthesize(text, &error);
  // The voices differ in length for this text by a fifth; a synthesis varies by a few per cent.
  ASSERT_GT(std::abs(german.Seconds() - english.Seconds()), 0.15 * english.Seconds());
  // The gap required above is wider than the tolerance here, so speech in the English voice would
  // fail this check.
  EXPECT_NEAR(synth->SynthesizeAs("de-DE", text, &error).Seconds(), german.Seconds(),
              0.05 * german.Seconds());
  EXPECT_NEAR(synth->Synthesize(text, &error).Seconds(), english.Seconds(),
              0.05 * english.Seconds());
}

}  // namespace
