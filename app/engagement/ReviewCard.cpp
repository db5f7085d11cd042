/*
 * Holds a question card back until the screen is quiet and reports once when the question is over.
 * CardReviewManager drives it: the request completes at once, and the launch passes Show a
 * callback that completes its operation. That stored callback is also the card's state: it is set
 * from Show until an answer or the scene's end, and the routines look at it again after their
 * waits. A stamp file limits how often the card appears.
 */
#include "app/engagement/ReviewCard.h"

#include <cstdlib>
#include <ctime>

#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/InAppReview.h"
#include "engine/widgets/Animator.h"
#include "platform/device/Device.h"
#include "platform/fs/AtomicFile.h"

namespace {

// Seconds since the epoch when the card was last shown, or nothing.
std::optional<long long> LastShown() {
  std::string text;
  // A missing, empty or overlong file counts as never shown, so a damaged stamp does not keep the
  // card away.
  if (!platform::ReadWholeFile(ReviewCard::StampFile(), text) || text.empty() || text.size() > 32)
    return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // `end` still at the start means that no number was read. Text after the digits, such as the
  // newline written with the stamp, is ignored.
  if (end == text.c_str()) return std::nullopt;
  return value;
}

long long NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             App().clock().WallNow().time_since_epoch())
      .count();
}

}  // namespace

std::string ReviewCard::StampFile() { return App().services.dataFolder + "/review-card"; }

bool ReviewCard::Show(std::function<void()> answered) {
  auto* panel = ReviewPanel.Get();
  long long now = NowSeconds();
  // A stamp 86,399 seconds old still holds the card back; one of 86,400 seconds does not.
  auto last = LastShown();
  // A clock set back makes the stamp lie in the future; that does not block the card for long.
  bool recently = last && now >= *last && now - *last < kMinimumSecondsBetween;
  // A refused call runs its own callback at once, so its caller is not left waiting, and the
  // callback of a card already showing is untouched.
  if (!panel || IsShowing() || recently) {
    if (answered) answered();
    return false;
  }
  // IsShowing() tests this function, so a caller without a callback gets one that does nothing; an
  // empty one would make the card look idle.
  answered_ = answered ? std::move(answered) : [] {};
  StartRoutine(AppearWhenFree());
  return true;
}

bool ReviewCard::IsVisible() const {
  auto* panel = ReviewPanel.Get();
  return IsShowing() && panel && panel->ActiveSelf();
}

bool ReviewCard::MayAppearNow() const {
  engine::Runtime& app = App();
  if (app.InputInProgress()) return false;
  if (app.clock().Now() - app.LastActivityTime() < kQuietSeconds) return false;
  return !screenFree || screenFree();
}

engine::Routine ReviewCard::AppearWhenFree() {
  // Looked at a few times a second, so that waiting costs no frames of its own.
  while (IsShowing() && !MayAppearNow()) co_await engine::Seconds(0.25);
  auto* panel = ReviewPanel.Get();
  if (!IsShowing() || !panel || panel->ActiveSelf()) co_return;
  // The stamp is written as the card appears, not when Show is called, so a card that never found
  // a free moment does not use up the day.
  platform::WriteFileAtomically(StampFile(), std::to_string(NowSeconds()) + "\n");
  panel->SetActive(true);
  if (auto* animator = panel->GetComponent<engine::Animator>()) {
    animator->SetBool("Close", false);
    animator->Play("Open", 0, 0);
  }
}

void ReviewCard::OnClickRate() {
  if (!IsShowing()) return;
  SoundManager::Instance()->PlayClickSound();
  if (auto* urls = App().services.urls) urls->Open(AppServices::Current().config.storePage);
  Answered();
}

void ReviewCard::OnClickNotNow() {
  if (!IsShowing()) return;
  SoundManager::Instance()->PlayBackSound();
  Answered();
}

void ReviewCard::Answered() {
  auto answered = std::move(answered_);
  // A moved-from std::function is in an unspecified state, so it is emptied explicitly. From here
  // IsShowing() is false: a second click is ignored, and Close() may hide the panel after its
  // wait.
  answered_ = nullptr;
  StartRoutine(Close());
  if (answered) answered();
}

engine::Routine ReviewCard::Close() {
  if (auto* panel = ReviewPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await engine::Seconds(0.5);
  // A card shown again meanwhile stays.
  if (IsShowing()) co_return;
  if (auto* panel = ReviewPanel.Get()) panel->SetActive(false);
}

void ReviewCard::OnDestroy() {
  // The scene is going: the question is over without an answer.
  auto answered = std::move(answered_);
  answered_ = nullptr;
  // This completes the operation of a launch still open, so that a wait on it can end.
  if (answered) answered();
}

std::shared_ptr<platform::ReviewOperation<platform::ReviewInfo>>
CardReviewManager::RequestReviewFlow() {
  auto operation = std::make_shared<platform::ReviewOperation<platform::ReviewInfo>>();
  // Nothing has to be fetched, so the operation is already done when the caller gets it.
  operation->Complete(platform::ReviewErrorCode::NoError, platform::ReviewInfo{"review-card"});
  return operation;
}

std::shared_ptr<platform::ReviewOperation<platform::ReviewLaunched>>
CardReviewManager::LaunchReviewFlow(const platform::ReviewInfo& /*info*/) {
  auto operation = std::make_shared<platform::ReviewOperation<platform::ReviewLaunched>>();
  ++AppServices::Current().reviewFlowsLaunched;
  auto* card = InAppReview::Instance()->reviewCard.Get();
  if (!card) {
    operation->Complete(platform::ReviewErrorCode::NoError);
    return operation;
  }
  // The callback shares ownership of the operation and keeps it alive until the answer. If Show
  // refuses, the callback has already run and the operation returned below is complete.
  card->Show([operation] { operation->Complete(platform::ReviewErrorCode::NoError); });
  return operation;
}
