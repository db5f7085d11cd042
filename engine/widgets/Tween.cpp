/*
 * Works out how an object is drawn over its layout from the clips whose conditions hold now.
 * Observe notes for each clip whether it holds and since when; Update and Pose both call it first,
 * so a clip starts at the first look that finds its condition true. Pose turns the time since then
 * into eased progress and combines the clips, while Update asks for further frames as long as one
 * moves.
 */
#include "engine/widgets/Tween.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace engine {

// t is not clamped: an ease that overshoots carries each value, opacity included, past `b`.
TweenPose TweenPose::Lerp(const TweenPose& a, const TweenPose& b, float t) {
  auto mix = [t](float x, float y) { return x + (y - x) * t; };
  return {{mix(a.offset.x, b.offset.x), mix(a.offset.y, b.offset.y)},
          mix(a.scale, b.scale),
          mix(a.rotation, b.rotation),
          mix(a.opacity, b.opacity)};
}

TweenPose TweenPose::Then(const TweenPose& other) const {
  return {{offset.x + other.offset.x, offset.y + other.offset.y},
          scale * other.scale,
          rotation + other.rotation,
          opacity * other.opacity};
}

float ApplyEase(Ease ease, float t) {
  // Holds a clip at its end pose once its duration has passed.
  t = std::clamp(t, 0.f, 1.f);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::OutCubic:
      return 1 - std::pow(1 - t, 3.f);
    case Ease::InCubic:
      return t * t * t;
    case Ease::InOutSine:
      return 0.5f - 0.5f * std::cos(t * 3.14159265f);
    // Runs past 1 before settling: t = 0.5 gives 1 - 0.338 + 0.425, about 1.09.
    case Ease::OutBack: {
      const float c1 = 1.70158f, c3 = c1 + 1;
      return 1 + c3 * std::pow(t - 1, 3.f) + c1 * std::pow(t - 1, 2.f);
    }
  }
  return t;
}

TweenClip TweenClip::OnBool(std::string name, bool value, TweenPose from, TweenPose to,
                            float duration, Ease ease) {
  TweenClip clip;
  clip.when = When::BoolIs;
  clip.parameter = std::move(name);
  clip.value = value ? 1 : 0;
  clip.from = from;
  clip.to = to;
  clip.duration = duration;
  clip.ease = ease;
  return clip;
}

TweenClip TweenClip::OnInteger(std::string name, int value, TweenPose from, TweenPose to,
                               float duration, Ease ease) {
  TweenClip clip = OnBool(std::move(name), true, from, to, duration, ease);
  clip.when = When::IntegerIs;
  clip.value = value;
  return clip;
}

TweenClip TweenClip::OnState(std::string state, TweenPose from, TweenPose to, float duration,
                             Ease ease) {
  TweenClip clip = OnBool(std::move(state), true, from, to, duration, ease);
  clip.when = When::StateIs;
  return clip;
}

void Tween::Awake() { Observe(); }

Animator* Tween::Source() const {
  if (auto* a = animator.Get()) return a;
  return gameObject().GetComponent<Animator>();
}

bool Tween::Holds(const TweenClip& clip, const Animator* source) const {
  switch (clip.when) {
    case TweenClip::When::Always:
      return true;
    case TweenClip::When::BoolIs:
      // Without an animator this fails even for a clip that waits for false.
      return source && source->GetBool(clip.parameter) == (clip.value != 0);
    case TweenClip::When::IntegerIs:
      return source && source->GetInteger(clip.parameter) == clip.value;
    case TweenClip::When::StateIs:
      return source && source->CurrentState() == clip.parameter;
  }
  return false;
}

void Tween::Observe() const {
  // States belong to clips by index: taking a clip out of the middle hands its state to the one
  // that follows.
  states_.resize(clips.size());
  const Animator* source = Source();
  double now = runtime().Time();
  for (size_t i = 0; i < clips.size(); ++i) {
    bool holds = Holds(clips[i], source);
    // Written only when the condition turns true; writing it on each look would hold the clip at
    // its start.
    if (holds && !states_[i].holding) states_[i].since = now;
    states_[i].holding = holds;
  }
}

void Tween::Update() {
  Observe();
  const Animator* source = Source();
  const double now = runtime().Time();
  for (size_t i = 0; i < clips.size(); ++i) {
    if (!states_[i].holding) continue;
    const TweenClip& clip = clips[i];
    double start = states_[i].since;
    if (clip.when == TweenClip::When::StateIs && source) start = now - source->StateTime();
    // A clip without ping-pong stops asking once its duration is over. One moving clip is enough,
    // so the rest need no look.
    if (clip.pingPong || now - start < clip.duration) {
      runtime().KeepAwake();
      return;
    }
  }
}

TweenPose Tween::Pose() const {
  Observe();
  const Animator* source = Source();
  double now = runtime().Time();
  TweenPose pose;
  for (size_t i = 0; i < clips.size(); ++i) {
    if (!states_[i].holding) continue;
    const TweenClip& clip = clips[i];
    double start = states_[i].since;
    if (clip.when == TweenClip::When::StateIs && source) start = now - source->StateTime();
    // A duration of 0 shows `to` at once and avoids the division.
    float t = clip.duration > 0 ? static_cast<float>((now - start) / clip.duration) : 1.f;
    if (clip.pingPong) {
      // Folds time into there and back: with a duration of 0.3, 0.45 seconds give t = 1.5, which
      // becomes 0.5 on the way back. The ease comes after this, so the return mirrors the way out.
      float phase = std::fmod(std::max(t, 0.f), 2.f);
      t = phase <= 1 ? phase : 2 - phase;
    }
    pose = pose.Then(TweenPose::Lerp(clip.from, clip.to, ApplyEase(clip.ease, t)));
  }
  return pose;
}

}  // namespace engine
