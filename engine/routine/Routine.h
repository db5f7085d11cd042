#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Scheduler;

// A frame-stepped routine: a lazy, move-only C++20 coroutine. It does nothing until it is
// started by Component::StartRoutine, which runs it at once up to its first wait; the scheduler
// then resumes it once its wait is over. Waits, all measured in app time:
//   co_await NextFrame();          the next frame
//   co_await Seconds(0.5);         the first frame at least 0.5 s later
//   co_await Until([&] { ... });   the first later frame in which the condition holds
//   co_await EndOfFrame();         the end of the current frame, after every frame step
//   co_await OtherRoutine();       start another routine and wait until it has finished; the
//                                  caller goes on in the step in which it ends (at once when it
//                                  ends without waiting), and stopping the caller stops it too
class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  enum class WaitKind { None, NextFrame, Seconds, Until, EndOfFrame, Child };

  struct promise_type {
    WaitKind wait = WaitKind::None;
    double seconds = 0;
    double wakeTime = 0;
    std::uint64_t waitFrame = 0;
    bool armed = false;
    std::function<bool()> condition;
    std::unique_ptr<Routine> child;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }

    // Makes `co_await someRoutine()` start that routine and wait for it.
    auto await_transform(Routine&& routine);
    template <class A>
    A&& await_transform(A&& awaitable) {
      return std::forward<A>(awaitable);
    }
  };

  Routine() = default;
  explicit Routine(Handle handle) : handle_(handle) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {
template <Routine::WaitKind Kind>
struct SimpleWait {
  double seconds = 0;
  std::function<bool()> condition;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) {
    auto& p = h.promise();
    p.wait = Kind;
    p.seconds = seconds;
    p.condition = std::move(condition);
    p.armed = false;
  }
  void await_resume() const noexcept {}
};

struct ChildWait {
  Routine routine;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) {
    auto& p = h.promise();
    p.wait = Routine::WaitKind::Child;
    p.child = std::make_unique<Routine>(std::move(routine));
    p.armed = false;
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

inline auto Routine::promise_type::await_transform(Routine&& routine) {
  return detail::ChildWait{std::move(routine)};
}

inline auto NextFrame() { return detail::SimpleWait<Routine::WaitKind::NextFrame>{}; }
inline auto Seconds(double seconds) {
  return detail::SimpleWait<Routine::WaitKind::Seconds>{seconds, {}};
}
inline auto Until(std::function<bool()> condition) {
  return detail::SimpleWait<Routine::WaitKind::Until>{0, std::move(condition)};
}
inline auto EndOfFrame() { return detail::SimpleWait<Routine::WaitKind::EndOfFrame>{}; }

using RoutineId = std::uint64_t;

// Owns started routines and resumes them. The runtime steps it once per frame, after the
// components' frame step, and once more at the end of the frame for EndOfFrame waits. Every
// routine of a step sees the same time, read once per frame. A stopped routine's frame is
// destroyed (its locals' destructors run) and it is never resumed again; a routine that stops
// itself is destroyed as soon as it reaches its next wait.
class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();

  // Runs the routine up to its first wait, then keeps it until it ends, is stopped, or its
  // owner (whose liveness token is given) is gone.
  RoutineId Start(Routine routine, std::weak_ptr<char> owner, const void* ownerKey);
  void Stop(RoutineId id);
  void StopAll(const void* ownerKey);
  bool IsRunning(RoutineId id) const;
  int Count() const;

  // The frame counter and time every wait is measured against.
  void BeginFrame(std::uint64_t frame, double now) {
    frame_ = frame;
    now_ = now;
  }
  void StepFrame();
  void StepEndOfFrame();
  // The app time at which a routine next needs a frame: the earliest end of a Seconds wait,
  // the time of the last frame when one waits for a frame, a condition or the end of a frame,
  // and a time past any frame when none waits at all.
  double NextWakeTime() const;

 private:
  struct Entry {
    RoutineId id = 0;
    Routine::Handle handle;
    std::weak_ptr<char> owner;
    const void* ownerKey = nullptr;
    std::weak_ptr<Entry> parent;  // the routine awaiting this one
    std::weak_ptr<Entry> child;   // the routine this one awaits
    bool finished = false;
    bool running = false;
    bool stopRequested = false;
  };
  std::shared_ptr<Entry> NewEntry(Routine::Handle handle, std::weak_ptr<char> owner,
                                  const void* ownerKey);
  // Resumes (or first runs) a routine and arms its next wait; returns false when it ended or
  // was stopped. Awaiting a child routine starts it here.
  bool Resume(const std::shared_ptr<Entry>& entry);
  // Disposes of a routine whose Resume returned false; when it ran to its end, the routine that
  // awaited it goes on.
  void Complete(std::shared_ptr<Entry> entry);
  bool Ready(Entry& entry, bool endOfFrame) const;
  void Finish(Entry& entry);
  void Step(bool endOfFrame);
  void Compact();

  std::vector<std::shared_ptr<Entry>> entries_;
  RoutineId nextId_ = 1;
  std::uint64_t frame_ = 0;
  double now_ = 0;
};

}  // namespace engine
