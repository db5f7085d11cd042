#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"

namespace engine::testing {

inline constexpr double kFrame = 1.0 / 60;

// Ordered record of lifecycle calls, shared by the probes of one test.
struct Journal {
  std::vector<std::string> lines;
  void Add(const std::string& line) { lines.push_back(line); }
  void Clear() { lines.clear(); }
};

// A runtime on a manual clock; Step advances 1/60 s and runs one frame.
class RuntimeTest : public ::testing::Test {
 protected:
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      clock.Advance(kFrame);
      rt.Frame();
    }
  }

  Journal log;  // declared first: the runtime's teardown still writes into it
  ManualClock clock;
  Runtime rt{clock};
};

// A component that writes each hook it receives into a journal as "tag:Hook", and runs an
// optional action in it.
class Probe : public Component {
 public:
  Probe(Journal& journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}

  std::function<void(Probe&)> onAwake, onStart, onUpdate, onFixedUpdate, onDestroy;
  std::function<void(Probe&, bool)> onPause;
  int awakes = 0, starts = 0, updates = 0, fixedUpdates = 0, destroys = 0;
  bool logFixedUpdate = false;  // FixedUpdate is counted either way

  void Awake() override { Hook("Awake", awakes, onAwake); }
  void Start() override { Hook("Start", starts, onStart); }
  void Update() override { Hook("Update", updates, onUpdate); }
  void FixedUpdate() override {
    if (!logFixedUpdate) {
      ++fixedUpdates;
      if (onFixedUpdate) onFixedUpdate(*this);
      return;
    }
    Hook("FixedUpdate", fixedUpdates, onFixedUpdate);
  }
  void OnDestroy() override { Hook("OnDestroy", destroys, onDestroy); }
  void OnApplicationPause(bool paused) override {
    journal_.Add(tag_ + (paused ? ":Pause" : ":Resume"));
    if (onPause) onPause(*this, paused);
  }

  const std::string& tag() const { return tag_; }

 private:
  void Hook(const char* name, int& count, const std::function<void(Probe&)>& action) {
    ++count;
    journal_.Add(tag_ + ":" + name);
    if (action) action(*this);
  }
  Journal& journal_;
  std::string tag_;
};

}  // namespace engine::testing
