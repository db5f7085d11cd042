#pragma once

#include <algorithm>

#include "engine/core/Event.h"
#include "engine/scene/Component.h"

namespace engine {

// A scroll bar. value runs from 0 to 1; size is the visible fraction of the content.
class ScrollBar : public Component {
 public:
  float size = 1;
  Event<float> onValueChanged;

  float Value() const { return value_; }
  void SetValue(float value) {
    value = std::clamp(value, 0.f, 1.f);
    if (value == value_) return;
    value_ = value;
    onValueChanged.Invoke(value_);
  }

 private:
  float value_ = 1;
};

}  // namespace engine
