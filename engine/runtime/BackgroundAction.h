#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace engine {

class Object;
class Runtime;

// Work that runs beside the frames and finishes on the main thread, unless whoever asked for
// it has gone away in the meantime.
//
// What runs where:
//  1. Start(work, complete) runs `work(context)` on a new worker thread that the action owns.
//     When it returns, `complete(result)` (or `complete()` for work that returns nothing) runs
//     on the main thread at the start of a later frame, among the queued platform callbacks
//     (Runtime::Post), so before that frame's Start and Update steps.
//  2. When `work` throws, `failed(exception)` runs there in place of `complete`; without a
//     `failed`, the error is written to the debug log.
//  3. From the worker, context.Post(step) hands further steps to the main thread (progress, a
//     stream of items). They run in the order posted, all before the completion.
//  4. Handle() gives the same context to a thread that the action did not start, such as the
//     callback thread of an outside library or a reader blocked on input; that thread posts
//     its results through it. Such a thread is never waited for.
//
// Cancel and owner:
//  5. Cancel(), destroying the action, and the death of its owner (the object given to the
//     constructor, usually the component holding the action) all end the run in the same way:
//     nothing of it reaches the main thread any more, neither the completion nor a failure nor a
//     posted step, not even one already queued. context.Cancelled() turns true so that long
//     work can stop early; what the worker still returns is dropped.
//  6. Cancel() does not wait. The destructor cancels and then waits for (joins) the worker that
//     Start began, so `work` may use what the action's holder owns; work that may take long
//     should watch context.Cancelled(), or pass context.CancelFlag() to code that polls one.
//     A component holding an action declares it after the members that its work uses, so that
//     it is destroyed, and its worker joined, before them.
//  7. Starting again while a run is in flight cancels that run and waits for its worker first.
//
// The action itself (Start, Handle, Cancel, Running, the destructor) belongs to the main
// thread; a Context may be used from any thread. Callables are copied, so they must be copyable.
class BackgroundAction {
  struct State;

 public:
  // The worker's side of one run; cheap to copy, safe from any thread.
  class Context {
   public:
    // True once the run is cancelled or its owner is gone.
    bool Cancelled() const { return state_->cancelled.load(); }
    const std::atomic<bool>& CancelFlag() const { return state_->cancelled; }
    // Queues `step` for the main thread; it runs there only if the run is still live then.
    void Post(std::function<void()> step) const;

   private:
    friend class BackgroundAction;
    explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  using Failure = std::function<void(std::exception_ptr)>;

  // `owner`: the object whose death cancels the action (nullptr: only Cancel and the action's
  // own destruction do). The runtime is the current one when a run begins.
  explicit BackgroundAction(const Object* owner = nullptr);
  ~BackgroundAction();
  BackgroundAction(const BackgroundAction&) = delete;
  BackgroundAction& operator=(const BackgroundAction&) = delete;

  template <class Work, class Complete>
  void Start(Work work, Complete complete, Failure failed = nullptr);

  // The context of the current run, for a thread of someone else's; begins a run when there is
  // none (never started, or cancelled).
  Context Handle();

  void Cancel();
  // True from Start until its completion or failure has run; false once cancelled.
  bool Running() const;

 private:
  struct State {
    std::mutex lock;
    Runtime* runtime = nullptr;  // nullptr once cancelled (guarded by `lock`)
    std::atomic<bool> cancelled{false};
    bool hasOwner = false;
    std::weak_ptr<char> owner;
    bool running = false;  // main thread only
    // Main thread: whether what this run posted may still run.
    bool Live() const { return !cancelled.load() && !(hasOwner && owner.expired()); }
  };
  // Body of a worker: runs the work and gives back what the main thread then runs.
  using Body = std::function<std::function<void()>(const Context&)>;
  std::shared_ptr<State> Begin();
  void Launch(Body body, Failure failed);

  bool hasOwner_ = false;
  std::weak_ptr<char> owner_;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

template <class Work, class Complete>
void BackgroundAction::Start(Work work, Complete complete, Failure failed) {
  using Result = std::invoke_result_t<Work&, const Context&>;
  Launch(
      [work = std::move(work),
       complete = std::move(complete)](const Context& context) mutable -> std::function<void()> {
        if constexpr (std::is_void_v<Result>) {
          work(context);
          return [complete = std::move(complete)]() mutable { complete(); };
        } else {
          auto result = std::make_shared<Result>(work(context));
          return
              [complete = std::move(complete), result]() mutable { complete(std::move(*result)); };
        }
      },
      std::move(failed));
}

}  // namespace engine
