#pragma once

#include "app/core/Singleton.h"

// The store's review prompt.
class InAppReview : public Singleton<InAppReview> {
 public:
  void ShowReview();
  // Number of review requests made in this run.
  int requestCount = 0;
};
