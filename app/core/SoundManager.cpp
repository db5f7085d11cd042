/*
 * Gates sounds on the sound switch, the splash by the stored preference and later plays by
 * SettingsManager's current flag, and spreads one-shots over three channels.
 */
#include "app/core/SoundManager.h"

#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/settings/SettingsManager.h"

void SoundManager::Awake() {
  // Read straight from the stored switch: SettingsManager may not have awoken yet.
  if (Prefs().GetInt(prefs::kSoundEnabled, 1) == 1)
    if (auto* splash = SplashSource.Get()) splash->Play();
}

engine::AudioSource* SoundManager::ChooseChannel() const {
  if (auto* s = EffectSource.Get(); s && !s->IsPlaying()) return s;
  if (auto* s = EffectSource1.Get(); s && !s->IsPlaying()) return s;
  // Returned even while it is playing, when neither earlier channel is free; if it is null,
  // PlayOneShot drops the clip.
  return EffectSource2.Get();
}

void SoundManager::PlayOneShot(const engine::AudioClip& clip) {
  if (!SettingsManager::Instance()->soundEnabled) return;
  if (auto* channel = ChooseChannel()) channel->PlayOneShot(clip);
}

void SoundManager::PlayRobotIntroSound() {
  if (!SettingsManager::Instance()->soundEnabled) return;
  if (auto* intro = RobotIntroSource.Get()) intro->Play();
}
