#pragma once

#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/widgets/AudioSource.h"
#include "engine/widgets/RichTextLabel.h"

// Keeps the loading panel up until the backend login has finished, then hands over to the chat
// panel. When the login fails while the network is up, the panel says so and offers a retry.
class SplashScene : public engine::Component {
 public:
  engine::Ref<engine::AudioSource> splashLoopSound;
  // The loading panel's message about a failed login, and its retry button.
  engine::Ref<engine::RichTextLabel> loginProblemText;
  engine::Ref<engine::SceneObject> retryButton;

  void Start() override;
  // Bound to the retry button: starts everything, the login included, afresh.
  void OnClickRetryLogin();

 private:
  engine::Routine Splash();
  // Shows the problem when the login has failed, or has taken too long, with the network up.
  void CheckLoginProblem(double waitStarted);
};
