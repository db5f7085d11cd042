#include "app/engagement/InAppReview.h"

#include "app/core/AppServices.h"

void InAppReview::ShowReview() { StartRoutine(RequestReviews()); }

engine::Routine InAppReview::RequestReviews() {
  // The operations are declared before any way out of the routine, and the waits capture them
  // by reference: g++ 12 mishandles coroutine locals otherwise.
  std::shared_ptr<platform::ReviewOperation<platform::ReviewInfo>> request;
  std::shared_ptr<platform::ReviewOperation<platform::ReviewLaunched>> launch;
  auto& make = AppServices::Current().makeReviewManager;
  _reviewManager = make ? make() : nullptr;
  if (_reviewManager) request = _reviewManager->RequestReviewFlow();
  if (request && !request->IsDone())
    co_await engine::Until([&request] { return request->IsDone(); });
  // Errors end the request silently. A later request may have replaced the client meanwhile;
  // this flow is then left to it.
  if (request && request->Error() == platform::ReviewErrorCode::NoError && _reviewManager)
    launch = _reviewManager->LaunchReviewFlow(request->GetResult());
  if (launch && !launch->IsDone()) co_await engine::Until([&launch] { return launch->IsDone(); });
}
