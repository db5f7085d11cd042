#pragma once

#include <algorithm>

#include "app/core/Services.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

// Scales its object so that the preview surface under it, whose scale is the capture size in
// pixels (one unit a pixel), fits inside `area` canvas units, centred, keeping its shape.
class PreviewFit : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> preview;
  engine::Vec2 area{700, 900};

  void Update() override {
    auto* surface = preview.Get();
    if (!surface) return;
    const engine::Vec2 size = surface->transform.scale;
    float k = 1;
    if (size.x > 0 && size.y > 0) k = std::min(area.x / size.x, area.y / size.y);
    gameObject().transform.scale = {k, k};
  }
};

// Raises `onDone` once `delay` seconds after its object became active (again).
class AfterShown : public engine::Component {
 public:
  double delay = 1;
  engine::Event<> onDone;

  void Update() override {
    const uint64_t frame = App().FrameCount();
    // A gap in the frames seen means the object was hidden in between.
    if (frame != lastFrame_ + 1) {
      since_ = App().Time();
      fired_ = false;
    }
    lastFrame_ = frame;
    if (!fired_ && App().Time() - since_ >= delay) {
      fired_ = true;
      onDone.Invoke();
    }
  }

 private:
  uint64_t lastFrame_ = 0;
  double since_ = 0;
  bool fired_ = false;
};
