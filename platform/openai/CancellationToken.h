#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace platform {

// A view of a CancellationSource. Copies share the source's state; a default-made token is
// never cancelled.
class CancellationToken {
 public:
  CancellationToken() = default;

  bool IsCancelled() const { return state_ != nullptr && state_->load(std::memory_order_acquire); }

 private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<std::atomic<bool>> state) : state_(std::move(state)) {}

  std::shared_ptr<std::atomic<bool>> state_;
};

// Hands out tokens and cancels them all at once. Cancelling is permanent: a token taken from
// a cancelled source is cancelled from the start. Safe to cancel from any thread; whoever
// holds a token notices on its next poll.
class CancellationSource {
 public:
  CancellationSource() : state_(std::make_shared<std::atomic<bool>>(false)) {}

  CancellationToken Token() const { return CancellationToken(state_); }
  void Cancel() { state_->store(true, std::memory_order_release); }
  bool IsCancelled() const { return state_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<bool>> state_;
};

}  // namespace platform
