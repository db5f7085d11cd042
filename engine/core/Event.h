#pragma once

#include <functional>
#include <vector>

namespace engine {

// A persistent event: listeners are plain callables, invoked in the order they were added.
// Listeners added while the event is being invoked run from the next invocation on.
template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;

  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }

  void Invoke(Args... args) const {
    // A copy, so a listener may add or remove listeners (or destroy the event's owner's
    // other state) without invalidating the loop.
    auto snapshot = listeners_;
    for (auto& listener : snapshot) listener(args...);
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace engine
