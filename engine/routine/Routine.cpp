#include "engine/routine/Routine.h"

#include <algorithm>

namespace engine {

Scheduler::~Scheduler() {
  // Indices: a routine's locals may start or stop routines as they are destroyed.
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto entry = entries_[i];
    Finish(*entry);
  }
}

std::shared_ptr<Scheduler::Entry> Scheduler::NewEntry(Routine::Handle handle,
                                                      std::weak_ptr<char> owner,
                                                      const void* ownerKey) {
  auto entry = std::make_shared<Entry>();
  entry->id = nextId_++;
  entry->handle = handle;
  entry->owner = std::move(owner);
  entry->ownerKey = ownerKey;
  entries_.push_back(entry);
  return entry;
}

RoutineId Scheduler::Start(Routine routine, std::weak_ptr<char> owner, const void* ownerKey) {
  if (!routine.Valid()) return 0;
  auto entry = NewEntry(routine.Release(), std::move(owner), ownerKey);
  if (!Resume(entry)) Complete(entry);
  return entry->id;
}

bool Scheduler::Resume(const std::shared_ptr<Entry>& entry) {
  for (;;) {
    if (entry->finished) return false;
    auto& promise = entry->handle.promise();
    promise.wait = Routine::WaitKind::None;
    entry->running = true;
    entry->handle.resume();
    entry->running = false;
    if (entry->stopRequested || entry->handle.done()) return false;
    promise.armed = true;
    promise.waitFrame = frame_;
    if (promise.wait == Routine::WaitKind::Seconds) promise.wakeTime = now_ + promise.seconds;
    if (promise.wait != Routine::WaitKind::Child) return true;

    std::unique_ptr<Routine> awaited = std::move(promise.child);
    if (!awaited || !awaited->Valid()) continue;  // nothing to wait for
    auto child = NewEntry(awaited->Release(), entry->owner, entry->ownerKey);
    child->parent = entry;
    entry->child = child;
    if (Resume(child)) return true;  // Complete(child) resumes this routine later
    // The child ended in its first run (or something in it stopped the routines). From here
    // on `promise` may be gone: the child may have stopped this routine too.
    bool completed = !child->stopRequested && child->handle && child->handle.done();
    child->parent.reset();
    Finish(*child);
    entry->child.reset();
    if (!completed || entry->finished || entry->stopRequested) return false;
  }
}

void Scheduler::Complete(std::shared_ptr<Entry> entry) {
  while (entry) {
    bool completed =
        !entry->finished && !entry->stopRequested && entry->handle && entry->handle.done();
    auto parent = entry->parent.lock();
    entry->parent.reset();
    Finish(*entry);
    if (!completed || !parent || parent->finished) return;
    parent->child.reset();
    if (Resume(parent)) return;
    entry = std::move(parent);
  }
}

bool Scheduler::Ready(Entry& entry, bool endOfFrame) const {
  if (!entry.handle) return false;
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
    case Routine::WaitKind::Child: {
      // Normally the child's end resumes this routine; this only catches a child that was
      // stopped on its own.
      auto child = entry.child.lock();
      return !child || child->finished;
    }
    case Routine::WaitKind::EndOfFrame:
      return false;
  }
  return false;
}

double Scheduler::NextWakeTime() const {
  double next = 1e300;
  for (const auto& entry : entries_) {
    if (!entry || entry->finished || !entry->handle) continue;
    const auto& p = entry->handle.promise();
    if (p.armed && p.wait == Routine::WaitKind::Seconds) {
      next = std::min(next, p.wakeTime);
    } else if (!p.armed || p.wait != Routine::WaitKind::Child) {
      // A child's own wait decides for the routine awaiting it.
      return now_;
    }
  }
  return next;
}

void Scheduler::Finish(Entry& entry) {
  if (entry.finished) return;
  if (entry.running) {
    // A routine that stops itself: it is destroyed once it has suspended.
    entry.stopRequested = true;
    return;
  }
  entry.finished = true;
  // The awaited routine goes first, so nothing is left waiting on a destroyed frame.
  if (auto child = entry.child.lock()) Finish(*child);
  entry.child.reset();
  if (auto handle = std::exchange(entry.handle, {})) handle.destroy();
}

void Scheduler::Step(bool endOfFrame) {
  auto snapshot = entries_;
  for (auto& e : snapshot) {
    if (e->finished) continue;
    if (e->owner.expired()) {
      Finish(*e);
      continue;
    }
    if (Ready(*e, endOfFrame) && !Resume(e)) Complete(e);
  }
  Compact();
}

void Scheduler::StepFrame() { Step(false); }

void Scheduler::StepEndOfFrame() { Step(true); }

void Scheduler::Stop(RoutineId id) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->id != id) continue;
    auto entry = entries_[i];
    Finish(*entry);
    return;
  }
}

void Scheduler::StopAll(const void* ownerKey) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->ownerKey != ownerKey) continue;
    auto entry = entries_[i];
    Finish(*entry);
  }
}

bool Scheduler::IsRunning(RoutineId id) const {
  for (auto& e : entries_)
    if (e->id == id) return !e->finished;
  return false;
}

int Scheduler::Count() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](auto& e) { return !e->finished; }));
}

void Scheduler::Compact() {
  std::erase_if(entries_, [](auto& e) { return e->finished; });
}

}  // namespace engine
