#pragma once

#include <map>
#include <string>

#include "engine/scene/Component.h"

namespace engine {

// Holds an animation controller's parameters and its current state. States have a length in
// seconds; the current state's normalised time advances with app time. What the states show
// (tweens of position, scale, opacity) is defined with the scene and read by the renderer.
class Animator : public Component {
 public:
  // Known states and their lengths in seconds.
  std::map<std::string, float> stateLengths;
  std::string defaultState;

  void SetBool(const std::string& name, bool value) { bools_[name] = value; }
  bool GetBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
  }
  void SetInteger(const std::string& name, int value) { ints_[name] = value; }
  int GetInteger(const std::string& name) const {
    auto it = ints_.find(name);
    return it != ints_.end() ? it->second : 0;
  }
  // Plays a state from the given normalised time (0 = its start).
  void Play(const std::string& state, int layer = 0, float normalizedTime = 0);

  const std::string& CurrentState() const { return state_; }
  // Time through the current state as a fraction of its length (can exceed 1).
  float NormalizedTime() const;
  // Seconds since the current state began.
  double StateTime() const;
  int PlayCount() const { return playCount_; }

  void Awake() override;

 private:
  std::map<std::string, bool> bools_;
  std::map<std::string, int> ints_;
  std::string state_;
  double stateStart_ = 0;
  int playCount_ = 0;
};

}  // namespace engine
