/*
 * Passes a component's routine calls to the scheduler of its runtime, with the component as the
 * owner key that StopAllRoutines uses.
 */
#include "engine/scene/Component.h"

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace engine {

Runtime& Component::runtime() const {
  // Without an owner, or with one outside a runtime, the current runtime is used and must exist.
  Runtime* rt = owner_ ? owner_->runtime() : nullptr;
  return rt ? *rt : *Runtime::Current();
}

RoutineId Component::StartRoutine(Routine routine) {
  return runtime().scheduler().Start(std::move(routine), AliveToken(), this);
}

void Component::StopRoutine(RoutineId id) { runtime().scheduler().Stop(id); }

void Component::StopAllRoutines() { runtime().scheduler().StopAll(this); }

}  // namespace engine
