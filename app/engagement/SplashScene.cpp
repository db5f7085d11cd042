/*
 * Plays the opening, holds it until the login is done and then replaces the loading panel with the
 * chat panel. While it waits, each look at the login also updates the problem text and the retry
 * button, so they come and go with the connection and the reported failure. Retrying reloads the
 * scene instead of repeating the login here.
 */
#include "app/engagement/SplashScene.h"

#include "app/backend/PlayfabController.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/settings/Caption.h"
#include "engine/widgets/EventSystem.h"
#include "platform/device/Device.h"

void SplashScene::Start() {
  // Touch input stays off until the chat screen's start-up routine turns it on after the
  // login, so the retry button carries a dispatcher of its own: taps work while it shows.
  if (auto* retry = retryButton.Get(); retry && !retry->GetComponent<engine::EventSystem>())
    retry->AddComponent<engine::EventSystem>();
  StartRoutine(Splash());
}

engine::Routine SplashScene::Splash() {
  co_await engine::Seconds(0.8);
  // A sound setting that was never stored counts as on.
  if (Prefs().GetInt(prefs::kSoundEnabled, 1) == 1)
    if (auto* sound = splashLoopSound.Get()) sound->Play();
  co_await engine::Seconds(1.6);
  // The login's time limit counts from here, so the 2.4 seconds of opening before it are not part
  // of it.
  double waitStarted = App().Time();
  // The condition also does work: as long as the login is not done, evaluating it refreshes the
  // problem display.
  co_await engine::Until([this, waitStarted] {
    if (PlayfabController::Instance()->isLoggedIn) return true;
    CheckLoginProblem(waitStarted);
    return false;
  });
  // The last check may have left the button and the text showing, and no further check runs after
  // the login to hide them.
  if (auto* retry = retryButton.Get()) retry->SetActive(false);
  if (auto* text = loginProblemText.Get()) text->gameObject().SetActive(false);
  SoundManager::Instance()->PlayRobotIntroSound();
  auto* ui = UIManager::Instance();
  if (auto* chat = ui->ChatPanel.Get()) chat->SetActive(true);
  // The chat panel is active for a frame before the loading panel goes, so the screen is not bare
  // in between.
  co_await engine::NextFrame();
  if (auto* loading = UIManager::Instance()->LoadingPanel.Get()) loading->SetActive(false);
}

void SplashScene::CheckLoginProblem(double waitStarted) {
  auto* reachability = App().services.reachability;
  // Without a reachability service the device counts as online. While offline, a login problem is
  // not shown, even if a failure was reported.
  bool online = !reachability || reachability->IsReachable();
  std::string failure = PlayfabController::Instance()->chainFailure;
  // The reason stands inside the sentence's brackets, which end it with their own full stop.
  while (!failure.empty() && (failure.back() == '.' || failure.back() == ' ')) failure.pop_back();
  bool tooLong = App().Time() - waitStarted > AppServices::Current().config.loginWaitSeconds;
  // A reported failure shows at once, silence only after the limit: with a limit of 20 seconds, a
  // failure at 3 shows at 3, while a login without any answer shows just after 20.
  bool show = online && (!failure.empty() || tooLong);
  if (auto* text = loginProblemText.Get()) {
    text->gameObject().SetActive(show);
    if (show)
      text->SetText(failure.empty()
                        ? Caption("SignInNotAnswering",
                                  "We couldn't sign you in: the Tulvor service is not answering.")
                        : Caption("SignInFailed", "We couldn't sign you in ({0}).", {failure}));
  }
  if (auto* retry = retryButton.Get()) retry->SetActive(show);
}

void SplashScene::OnClickRetryLogin() { UIManager::Instance()->ReloadScene(); }
