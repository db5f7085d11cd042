/*
 * Animates a pulsing scale by setting the speed's sign outright at either bound, so a frame still
 * beyond the bound cannot flip it back.
 */
#include "app/voice/MicButton.h"

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"

void MicButton::Start() { speed = speedEffect; }

void MicButton::Update() {
  if (!enabled) return;
  scale += static_cast<float>(runtime().DeltaTime()) * speed;
  if (scale > scaleEffect) speed = -speedEffect;
  if (scale < scaleEffect - 0.1f) speed = +speedEffect;
  gameObject().transform.scale = {scale, scale};
  runtime().KeepAwake();
}

void MicButton::Reset() {
  scale = 1.0f;
  speed = speedEffect;
  gameObject().transform.scale = {1, 1};
}
