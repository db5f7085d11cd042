#pragma once

#include <memory>

#include "app/core/Singleton.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "platform/review/StoreReview.h"

// The store's review prompt, asked for after every third completed answer.
class ReviewCard;

class InAppReview : public Singleton<InAppReview> {
 public:
  // The card the app's own review flow shows; set by the scene.
  engine::Ref<ReviewCard> reviewCard;
  // The store review client created for the latest request.
  std::unique_ptr<platform::ReviewManager> _reviewManager;

  // Starts RequestReviews.
  void ShowReview();

 private:
  engine::Routine RequestReviews();
};
