/*
 * Derives the current state's progress from the runtime's time on request, storing only when the
 * state began.
 */
#include "engine/widgets/Animator.h"

#include "engine/runtime/Runtime.h"

namespace engine {

void Animator::Awake() {
  // A state already started by Play is kept.
  if (state_.empty() && !defaultState.empty()) {
    state_ = defaultState;
    stateStart_ = runtime().Time();
  }
}

void Animator::Play(const std::string& state, int /*layer*/, float normalizedTime) {
  state_ = state;
  auto it = stateLengths.find(state);
  float length = it != stateLengths.end() ? it->second : 1.f;
  // Backdates the start: a 2 s state played from 0.25 began 0.5 s ago.
  stateStart_ = runtime().Time() - normalizedTime * length;
  ++playCount_;
}

double Animator::StateTime() const { return runtime().Time() - stateStart_; }

float Animator::NormalizedTime() const {
  auto it = stateLengths.find(state_);
  float length = it != stateLengths.end() && it->second > 0 ? it->second : 1.f;
  return static_cast<float>(StateTime() / length);
}

}  // namespace engine
