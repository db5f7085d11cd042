#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "platform/review/StoreReview.h"

// The desktop form of the store's review dialog: a card over the chat screen asking "Enjoying
// Tulvor AI?" with Rate (opens the store page) and Not now. The card is shown at most once a
// day; when it was shown less than a day ago a launch ends at once, as a store that declines
// to show its dialog does. The time it was last shown is kept in the data folder.
class ReviewCard : public engine::Component {
 public:
  static constexpr double kMinimumSecondsBetween = 24 * 60 * 60;

  // The dialog panel (a modal whose card holds the title and the two buttons).
  engine::Ref<engine::SceneObject> ReviewPanel;
  // Whether nothing else is open over the screen (a panel or a menu); unset: nothing is.
  std::function<bool()> screenFree;
  // How long the pointer and the keys must have rested before the card appears.
  static constexpr double kQuietSeconds = 1.0;

  // Shows the card when it may be shown; `answered` runs once the user has answered, or at
  // once when the card is not shown. Returns whether it will be shown. The card never takes a
  // click meant for something else: it appears only once no press or key is held, the input
  // has rested kQuietSeconds and nothing else is open (screenFree), waiting until then.
  bool Show(std::function<void()> answered);
  // Shown, or waiting to appear.
  bool IsShowing() const { return static_cast<bool>(answered_); }
  bool IsVisible() const;

  void OnClickRate();
  void OnClickNotNow();

  void OnDestroy() override;

  // The file that keeps when the card was last shown.
  static std::string StampFile();

 private:
  engine::Routine Close();
  engine::Routine AppearWhenFree();
  bool MayAppearNow() const;
  void Answered();
  std::function<void()> answered_;
};

// The desktop's store review client, served by the review card.
class CardReviewManager final : public platform::ReviewManager {
 public:
  std::shared_ptr<platform::ReviewOperation<platform::ReviewInfo>> RequestReviewFlow() override;
  std::shared_ptr<platform::ReviewOperation<platform::ReviewLaunched>> LaunchReviewFlow(
      const platform::ReviewInfo& info) override;
};
