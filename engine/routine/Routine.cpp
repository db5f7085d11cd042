#include "engine/routine/Routine.h"

#include <algorithm>

namespace engine {

Scheduler::~Scheduler() {
  for (auto& e : entries_)
    if (!e->finished) Finish(*e);
}

RoutineId Scheduler::Start(Routine routine, std::weak_ptr<char> owner, const void* ownerKey) {
  if (!routine.Valid()) return 0;
  return StartInternal(routine.Release(), std::move(owner), ownerKey, nullptr);
}

RoutineId Scheduler::StartInternal(Routine::Handle handle, std::weak_ptr<char> owner,
                                   const void* ownerKey, std::shared_ptr<bool> doneFlag) {
  auto entry = std::make_shared<Entry>();
  entry->id = nextId_++;
  entry->handle = handle;
  entry->owner = std::move(owner);
  entry->ownerKey = ownerKey;
  entry->doneFlag = std::move(doneFlag);
  entries_.push_back(entry);
  RoutineId id = entry->id;
  if (!Resume(*entry)) Finish(*entry);
  return id;
}

bool Scheduler::Resume(Entry& entry) {
  auto& promise = entry.handle.promise();
  promise.wait = Routine::WaitKind::None;
  entry.running = true;
  entry.handle.resume();
  entry.running = false;
  if (entry.stopRequested || entry.handle.done()) return false;
  promise.armed = true;
  promise.waitFrame = frame_;
  if (promise.wait == Routine::WaitKind::Seconds) promise.wakeTime = now_ + promise.seconds;
  if (promise.wait == Routine::WaitKind::Child && promise.child) {
    promise.childDone = std::make_shared<bool>(false);
    Routine child = std::move(*promise.child);
    promise.child.reset();
    StartInternal(child.Release(), entry.owner, entry.ownerKey, promise.childDone);
  }
  return true;
}

bool Scheduler::Ready(Entry& entry, bool endOfFrame) const {
  auto& p = entry.handle.promise();
  if (!p.armed) return false;
  if (endOfFrame) return p.wait == Routine::WaitKind::EndOfFrame;
  switch (p.wait) {
    case Routine::WaitKind::None:
    case Routine::WaitKind::NextFrame:
      return frame_ > p.waitFrame;
    case Routine::WaitKind::Seconds:
      // A small tolerance keeps waits exact on a manual clock of 1/60 s steps.
      return frame_ > p.waitFrame && now_ + 1e-9 >= p.wakeTime;
    case Routine::WaitKind::Until:
      return frame_ > p.waitFrame && (!p.condition || p.condition());
    case Routine::WaitKind::Child:
      return !p.childDone || *p.childDone;
    case Routine::WaitKind::EndOfFrame:
      return false;
  }
  return false;
}

void Scheduler::Finish(Entry& entry) {
  if (entry.finished) return;
  if (entry.running) {
    // A routine that stops itself: it is destroyed once it has suspended.
    entry.stopRequested = true;
    return;
  }
  entry.finished = true;
  if (entry.handle) entry.handle.destroy();
  entry.handle = {};
  if (entry.doneFlag) *entry.doneFlag = true;
}

void Scheduler::StepFrame() {
  auto snapshot = entries_;
  for (auto& e : snapshot) {
    if (e->finished) continue;
    if (e->owner.expired()) {
      Finish(*e);
      continue;
    }
    if (Ready(*e, false) && !Resume(*e)) Finish(*e);
  }
  Compact();
}

void Scheduler::StepEndOfFrame() {
  auto snapshot = entries_;
  for (auto& e : snapshot) {
    if (e->finished) continue;
    if (e->owner.expired()) {
      Finish(*e);
      continue;
    }
    if (Ready(*e, true) && !Resume(*e)) Finish(*e);
  }
  Compact();
}

void Scheduler::Stop(RoutineId id) {
  for (auto& e : entries_)
    if (e->id == id) Finish(*e);
}

void Scheduler::StopAll(const void* ownerKey) {
  for (auto& e : entries_)
    if (e->ownerKey == ownerKey) Finish(*e);
}

bool Scheduler::IsRunning(RoutineId id) const {
  for (auto& e : entries_)
    if (e->id == id) return !e->finished;
  return false;
}

int Scheduler::Count() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [](auto& e) { return !e->finished; }));
}

void Scheduler::Compact() {
  std::erase_if(entries_, [](auto& e) { return e->finished; });
}

}  // namespace engine
