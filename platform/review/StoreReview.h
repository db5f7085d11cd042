#pragma once

#include <memory>
#include <string>

namespace platform {

// How a store review operation ended.
enum class ReviewErrorCode {
  NoError,
  StoreNotFound,
  NoActiveRequest,
  ErrorRequestingFlow,
  ErrorOther
};

// An asynchronous store operation: the caller waits until IsDone, then reads Error and, without
// an error, the result. Completed on the main thread.
template <class T>
class ReviewOperation {
 public:
  bool IsDone() const { return done_; }
  ReviewErrorCode Error() const { return error_; }
  const T& GetResult() const { return result_; }
  void Complete(ReviewErrorCode error, T result = {}) {
    if (done_) return;
    error_ = error;
    result_ = std::move(result);
    done_ = true;
  }

 private:
  bool done_ = false;
  ReviewErrorCode error_ = ReviewErrorCode::NoError;
  T result_{};
};

// What a granted review request hands to the launch.
struct ReviewInfo {
  std::string flow;
};
struct ReviewLaunched {};

// The store's in-app review client. Whether a dialog is actually shown is the store's decision.
class ReviewManager {
 public:
  virtual ~ReviewManager() = default;
  virtual std::shared_ptr<ReviewOperation<ReviewInfo>> RequestReviewFlow() = 0;
  virtual std::shared_ptr<ReviewOperation<ReviewLaunched>> LaunchReviewFlow(
      const ReviewInfo& info) = 0;
};

}  // namespace platform
