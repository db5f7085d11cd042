/*
 * Exercises the mixer's voice numbers, with a newly opened mixer for each test. Starting a clip
 * yields a number of zero or more, which is then used to ask about that clip or to stop it; -1
 * means nothing was started. A number belongs to one playback, not to the channel that carried it,
 * so it must stay dead once that channel plays something else. The code is compiled only where SDL
 * audio is built in.
 */
#ifdef TULVOR_HAS_SDL_AUDIO

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/SdlMixerAudio.h"

namespace {

// SDL's dummy driver mixes without a sound card, so these run in CI and stay silent.
class SdlMixerAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Open, because SDL looks at this variable when its audio starts.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio_ = std::make_unique<platform::SdlMixerAudio>();
    std::string error;
    if (!audio_->Open(&error)) GTEST_SKIP() << "no dummy audio driver: " << error;
  }

  static std::string Sound(const std::string& name) {
    return std::string(TULVOR_SOURCE_DIR) + "/resources/sounds/" + name + ".wav";
  }

  std::unique_ptr<platform::SdlMixerAudio> audio_;
};

TEST_F(SdlMixerAudioTest, PlayedVoiceSoundsUntilStopped) {
  int voice = audio_->Play(Sound("typing"), 0.35f, true);
  ASSERT_GE(voice, 0);
  EXPECT_TRUE(audio_->IsPlaying(voice));
  audio_->Stop(voice);
  EXPECT_FALSE(audio_->IsPlaying(voice));
  audio_->Stop(voice);  // a second stop is harmless
}

TEST_F(SdlMixerAudioTest, FileThatDoesNotLoadGivesNoVoice) {
  EXPECT_EQ(audio_->Play(Sound("no_such_clip"), 1, false), -1);
  EXPECT_EQ(audio_->Play(std::string(TULVOR_SOURCE_DIR) + "/CMakeLists.txt", 1, false), -1);
  audio_->Stop(-1);
  EXPECT_GE(audio_->Play(Sound("click"), 1, false), 0);  // the device is still usable
}

TEST_F(SdlMixerAudioTest, StaleVoiceDoesNotStopTheNextSoundOnItsChannel) {
  int first = audio_->Play(Sound("splash"), 1, true);
  ASSERT_GE(first, 0);
  audio_->Stop(first);
  int second = audio_->Play(Sound("splash"), 1, true);  // reuses the freed channel
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  audio_->Stop(first);
  EXPECT_TRUE(audio_->IsPlaying(second));
}

TEST_F(SdlMixerAudioTest, EveryChannelBusyGivesNoVoiceAndStopFreesOne) {
  std::vector<int> voices;
  for (int i = 0; i < platform::SdlMixerAudio::kChannels; ++i) {
    voices.push_back(audio_->Play(Sound("click"), 0.5f, true));
    ASSERT_GE(voices.back(), 0);
  }
  EXPECT_EQ(audio_->Play(Sound("click"), 0.5f, false), -1);
  // Index 3 needs kChannels to be at least four.
  audio_->Stop(voices[3]);
  int again = audio_->Play(Sound("click"), 0.5f, false);
  EXPECT_GE(again, 0);
  // The freed channel may be busy with the new clip, yet the old number voices[3] must still read
  // as not playing.
  for (int v : voices) EXPECT_EQ(audio_->IsPlaying(v), v != voices[3]);
}

}  // namespace

#endif  // TULVOR_HAS_SDL_AUDIO
