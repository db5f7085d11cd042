#pragma once

#include <memory>

namespace engine {

// Base of everything a Ref<T> can point at: scene objects and components. Each object carries a
// liveness token that dies with it, so that references held elsewhere can tell it is gone.
class Object {
 public:
  Object() : alive_(std::make_shared<char>(0)) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  std::weak_ptr<char> AliveToken() const { return alive_; }

  // True from the call of Destroy until the object is gone at the end of the frame.
  bool IsPendingDestroy() const { return pendingDestroy_; }

 private:
  friend class Runtime;
  std::shared_ptr<char> alive_;
  bool pendingDestroy_ = false;
};

}  // namespace engine
