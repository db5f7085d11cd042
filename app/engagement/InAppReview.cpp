#include "app/engagement/InAppReview.h"

#include "engine/log/DebugLog.h"

void InAppReview::ShowReview() {
  ++requestCount;
  // FIXME: the review flow of the store comes with the review prompt; for now it is recorded.
  engine::DebugLog::Log("Review requested");
}
