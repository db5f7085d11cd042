/*
 * Runs work on its own thread and hands the outcome to the main thread through Runtime::Post. The
 * action, its contexts and its queued steps share one State per run, which lives as long as the
 * last of them. Begin replaces it, Launch starts the worker on it, and Cancel marks it dead.
 */
#include "engine/runtime/BackgroundAction.h"

#include <stdexcept>
#include <string>

#include "engine/core/Object.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/Runtime.h"

namespace engine {

namespace {

std::string Describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace

void BackgroundAction::Context::Post(std::function<void()> step) const {
  // Held until the hand-over is done, so Cancel cannot clear the runtime between check and use.
  std::lock_guard lock(state_->lock);
  if (!state_->runtime) return;
  state_->runtime->Post([state = state_, step = std::move(step)] {
    if (state->Live()) step();
  });
}

// An empty weak_ptr also counts as expired, so the flag tells having no owner from a dead one.
BackgroundAction::BackgroundAction(const Object* owner)
    : hasOwner_(owner != nullptr), owner_(owner ? owner->AliveToken() : std::weak_ptr<char>()) {}

BackgroundAction::~BackgroundAction() {
  Cancel();
  if (worker_.joinable()) worker_.join();
}

std::shared_ptr<BackgroundAction::State> BackgroundAction::Begin() {
  Runtime* runtime = Runtime::Current();
  if (!runtime) throw std::logic_error("a background action needs a running runtime");
  Cancel();
  // Assigning over a joinable std::thread would terminate the program.
  if (worker_.joinable()) worker_.join();
  // New rather than reset: steps still queued from the old run keep seeing it cancelled.
  state_ = std::make_shared<State>();
  state_->runtime = runtime;
  state_->hasOwner = hasOwner_;
  state_->owner = owner_;
  return state_;
}

BackgroundAction::Context BackgroundAction::Handle() {
  if (!state_ || state_->cancelled.load()) Begin();
  return Context(state_);
}

void BackgroundAction::Launch(Body body, Failure failed) {
  std::shared_ptr<State> state = Begin();
  state->running = true;
  worker_ = std::thread([state, body = std::move(body), failed = std::move(failed)]() mutable {
    Context context(state);
    std::function<void()> finish;
    try {
      finish = body(context);
    } catch (...) {
      finish = [failed = std::move(failed), error = std::current_exception()] {
        if (failed)
          failed(error);
        else
          DebugLog::Error("A background action failed: " + Describe(error));
      };
    }
    // Cleared before the step runs, so that the completion may start the next run.
    context.Post([state, finish = std::move(finish)] {
      state->running = false;
      finish();
    });
  });
}

void BackgroundAction::Cancel() {
  if (!state_) return;
  state_->cancelled = true;
  state_->running = false;
  std::lock_guard lock(state_->lock);
  state_->runtime = nullptr;
}

// The owner's death leaves `running` set, so Live() is asked too.
bool BackgroundAction::Running() const { return state_ && state_->running && state_->Live(); }

}  // namespace engine
