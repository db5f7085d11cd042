/*
 * Holds a number clamped to its range and notifies listeners only when the clamped result differs;
 * minValue must not exceed maxValue, as std::clamp requires.
 */
#pragma once

#include <algorithm>

#include "engine/core/Event.h"
#include "engine/scene/Component.h"

namespace engine {

// A slider between minValue and maxValue.
class Slider : public Component {
 public:
  float minValue = 0;
  float maxValue = 1;
  bool interactable = true;
  Event<float> onValueChanged;

  float Value() const { return value_; }
  void SetValue(float value) {
    value = std::clamp(value, minValue, maxValue);
    if (value == value_) return;
    value_ = value;
    onValueChanged.Invoke(value_);
  }

 private:
  float value_ = 0;
};

}  // namespace engine
