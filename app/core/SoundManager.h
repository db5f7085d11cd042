#pragma once

#include "app/core/Singleton.h"
#include "engine/core/Ref.h"
#include "engine/widgets/AudioSource.h"

// Plays the interface sounds, the splash and intro sounds and the typing sound of a streaming
// answer. Every play obeys the sound switch of SettingsManager.
class SoundManager : public Singleton<SoundManager> {
 public:
  engine::Ref<engine::AudioSource> EffectSource;
  engine::Ref<engine::AudioSource> EffectSource1;
  engine::Ref<engine::AudioSource> EffectSource2;
  engine::Ref<engine::AudioSource> typeSource;
  bool typePlayed = false;
  engine::Ref<engine::AudioSource> SplashSource;
  engine::Ref<engine::AudioSource> RobotIntroSource;
  engine::Ref<engine::AudioSource> MusicSource;

  engine::AudioClip clickSound, clickModel, clickBack, sendMessageSound, captureSound, switchSound,
      scanSound, scanOpenSound, soundOnsound, soundOffsound, robotAnimCircleSound,
      robotAnimFlySound, robotAnimMiddleSound, StartSoundRecord, StopSoundRecord;

  void Awake() override;

  void PlayClickSound() { PlayOneShot(clickSound); }
  void PlaySelectSound() { PlayOneShot(clickModel); }
  void PlayBackSound() { PlayOneShot(clickBack); }
  void PlaySendMessageSound() { PlayOneShot(sendMessageSound); }
  void PlayCaptureSound() { PlayOneShot(captureSound); }
  void PlayswitchSound() { PlayOneShot(switchSound); }
  void PlaySoundOnSound() { PlayOneShot(soundOnsound); }
  void PlaySoundOffSound() { PlayOneShot(soundOffsound); }
  void PlayRobotAnimCircleSound() { PlayOneShot(robotAnimCircleSound); }
  void PlayRobotAnimFlySound() { PlayOneShot(robotAnimFlySound); }
  void PlayRobotAnimMiddleSound() { PlayOneShot(robotAnimMiddleSound); }
  void PlayStarRecordSound() { PlayOneShot(StartSoundRecord); }
  void PlayScanSound() { PlayOneShot(scanSound); }
  void PlayscanOpenSound() { PlayOneShot(scanOpenSound); }
  void PlayStopRecordSound() { PlayOneShot(StopSoundRecord); }
  void PlayRobotIntroSound();

  // The channel the next one-shot goes to: the first idle of the three, else the third.
  engine::AudioSource* ChooseChannel() const;

 private:
  void PlayOneShot(const engine::AudioClip& clip);
};
