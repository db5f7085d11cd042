#pragma once

#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Animator.h"

namespace engine {

// How an object is drawn on top of its layout: moved, scaled about its centre, turned and
// faded, together with everything under it. Layout and the app's rectangles are not changed;
// taps land where the object is drawn (a faded-out panel still takes them until it is
// deactivated).
struct TweenPose {
  Vec2 offset{};  // canvas units, y up
  float scale = 1;
  float rotation = 0;  // degrees, counter-clockwise; turns pictures only
  float opacity = 1;

  static TweenPose Lerp(const TweenPose& a, const TweenPose& b, float t);
  // This pose followed by `other` (offsets add, scales and opacities multiply).
  TweenPose Then(const TweenPose& other) const;
  bool operator==(const TweenPose&) const = default;
};

enum class Ease { Linear, OutCubic, InCubic, InOutSine, OutBack };
float ApplyEase(Ease ease, float t);

// A short eased animation that an animator's parameters start. A clip plays from `from` to
// `to` over `duration` seconds once its condition holds, and stays at `to` while it holds;
// when the condition stops holding the clip no longer shows. A ping-pong clip runs back and
// forth for as long as its condition holds.
struct TweenClip {
  enum class When {
    BoolIs,     // the bool `parameter` equals `value` != 0
    IntegerIs,  // the integer `parameter` equals `value`
    StateIs,    // the animator's current state is `parameter`; plays from the state's start
    Always,
  };
  When when = When::Always;
  std::string parameter;
  int value = 1;
  TweenPose from;
  TweenPose to;
  float duration = 0.3f;
  Ease ease = Ease::OutCubic;
  bool pingPong = false;

  static TweenClip OnBool(std::string name, bool value, TweenPose from, TweenPose to,
                          float duration = 0.3f, Ease ease = Ease::OutCubic);
  static TweenClip OnInteger(std::string name, int value, TweenPose from, TweenPose to,
                             float duration, Ease ease = Ease::OutCubic);
  static TweenClip OnState(std::string state, TweenPose from, TweenPose to, float duration = 0.3f,
                           Ease ease = Ease::OutCubic);
};

// Shows what an animator's parameters ask for, as the scene describes it with clips. The
// renderer reads Pose(); the pose follows app time, so headless pictures show it too.
//
//   auto& tween = panel.AddComponent<Tween>();
//   tween.clips.push_back(TweenClip::OnBool("Close", true, {}, {{0, -120}, 1, 0, 0}));
class Tween : public Component {
 public:
  // The animator whose parameters start the clips; the object's own when left empty.
  Ref<Animator> animator;
  std::vector<TweenClip> clips;

  // The combined pose of the clips that show now.
  TweenPose Pose() const;

  void Awake() override;
  // Notes the clips' conditions, and keeps frames coming while a clip moves.
  void Update() override;

 private:
  struct ClipState {
    bool holding = false;
    double since = 0;
  };
  Animator* Source() const;
  bool Holds(const TweenClip& clip, const Animator* source) const;
  // Notes when each clip's condition began to hold.
  void Observe() const;
  mutable std::vector<ClipState> states_;
};

}  // namespace engine
