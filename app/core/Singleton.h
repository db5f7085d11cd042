#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "engine/core/Ref.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace detail {
// The full class name of T, with its namespace where it has one.
template <class T>
std::string FullClassName() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeid(T).name());
}
}  // namespace detail

// Base of the scene managers. Instance finds the one active component of class T in the
// loaded scene, or makes a fallback object "(singleton) <class name>" carrying a T with only
// its constructor defaults; that object survives scene loads. A stale instance (its component
// destroyed, for example by a scene reload) reads as empty, so the next lookup binds the new
// scene's component. Each class T has its own lock and instance.
template <class T>
class Singleton : public engine::Component {
 public:
  static T* Instance() {
    std::lock_guard<std::mutex> lock(Lock());
    engine::Ref<T>& instance = InstanceRef();
    if (!instance) {
      engine::Runtime* runtime = engine::Runtime::Current();
      if (!runtime) return nullptr;
      instance = engine::Ref<T>(runtime->template FindFirstActive<T>());
      if (!instance) {
        engine::SceneObject& object =
            runtime->SurvivorRoot().AddChild("(singleton) " + detail::FullClassName<T>());
        instance = engine::Ref<T>(object.template AddComponent<T>());
      }
    }
    return instance.Get();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static engine::Ref<T>& InstanceRef() {
    static engine::Ref<T> instance;
    return instance;
  }
};
