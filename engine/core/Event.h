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
  // Names one added listener, for RemoveListener.
  using Handle = unsigned long long;

  Handle AddListener(Listener listener) {
    listeners_.push_back({++lastHandle_, std::move(listener)});
    return lastHandle_;
  }
  void RemoveListener(Handle handle) {
    std::erase_if(listeners_, [handle](const Entry& e) { return e.handle == handle; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }

  void Invoke(Args... args) const {
    // A copy, so a listener may add or remove listeners (or destroy the event's owner's
    // other state) without invalidating the loop.
    auto snapshot = listeners_;
    for (auto& entry : snapshot) entry.listener(args...);
  }

 private:
  struct Entry {
    Handle handle;
    Listener listener;
  };
  std::vector<Entry> listeners_;
  Handle lastHandle_ = 0;
};

}  // namespace engine
