#pragma once

#include <string>
#include <vector>

#include "app/core/Singleton.h"

// Speech output of answers: the read-aloud bookkeeping of the current answer.
class SpeechOutput : public Singleton<SpeechOutput> {
 public:
  // Characters (UTF-16 code units) handed to the synthesiser since the last reset.
  int wordCounter = 0;
  // Texts handed to the synthesiser since the last reset, in order.
  std::vector<std::string> readedSentences;
  // Number of times speech was stopped (the synthesiser itself comes with read-aloud).
  int stopCount = 0;

  // Stops speaking at once.
  void Stop() { ++stopCount; }

  // The voice's language (a culture name), pitch and rate; recorded for the synthesiser.
  void Setting(const std::string& language, float pitch, float rate) {
    settingLanguage = language;
    settingPitch = pitch;
    settingRate = rate;
  }
  std::string settingLanguage;
  float settingPitch = 1;
  float settingRate = 1;
};
