#pragma once

#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"

namespace engine {

class SceneObject;
class Runtime;

// A behaviour attached to a scene object. The runtime calls the hooks below; the order is a
// guarantee the app relies on.
//
// Lifecycle, as the runtime runs it:
//  1. Creation step, Awake(): once, when the component first finds itself active in the
//     hierarchy. For a loaded scene (and for an instantiated template) the whole tree is built
//     first, with constructor defaults and the fields the scene sets, and then every Awake runs
//     in tree order (depth first, parents before children, components in the order they were
//     added). All creation steps of a loaded scene run before any scene-start step. A
//     component added to an active object outside a load runs Awake at once; one on an
//     inactive object runs it when the object is first activated.
//  2. Scene-start step, Start(): once, at the beginning of the component's first frame, before
//     its first FixedUpdate or Update; components that awoke in the same frame start in the
//     order they awoke.
//  3. Each frame, in this order: queued platform callbacks and HTTP transfers are delivered;
//     pending Start() calls run; FixedUpdate() runs once per 0.02 s of app time that has
//     passed (zero or more times, at most 10 per frame); Update() runs once; routines whose
//     wait is over are resumed; routines waiting for EndOfFrame are resumed; objects and
//     components destroyed during the frame are removed (OnDestroy first); a requested scene
//     reload happens last. FixedUpdate and Update are called only while the object is active
//     in the hierarchy.
//  4. OnApplicationPause(true) when the app goes to the background and (false) when it
//     returns, for every awoken component whose object is active in the hierarchy.
//  5. OnDestroy(): once, at the end of the frame in which the component or its object was
//     destroyed (or when the scene is unloaded), for components that had their Awake. After
//     it, Ref<> to the component reads empty and every routine it started has ended, without
//     being resumed again. Deactivating an object does not stop its routines.
class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  SceneObject& gameObject() const { return *owner_; }
  Runtime& runtime() const;

  // Starts a routine owned by this component: it runs at once up to its first wait.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

  bool HasAwoken() const { return awoken_; }
  bool HasStarted() const { return started_; }

  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnDestroy() {}

 private:
  friend class SceneObject;
  friend class Runtime;
  SceneObject* owner_ = nullptr;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
};

}  // namespace engine
