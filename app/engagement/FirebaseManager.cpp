/*
 * Runs a chain at scene start: the dependency check, then, if it succeeds, keeping the analytics
 * service and subscribing to push tokens, which are passed on to the attribution service. A
 * service may be absent, and the step that needs it is then skipped. Event logging stands apart
 * from this chain and does not wait for the check.
 */
#include "app/engagement/FirebaseManager.h"

#include "app/core/Services.h"
#include "engine/core/Ref.h"
#include "engine/log/DebugLog.h"
#include "platform/analytics/Analytics.h"

void FirebaseManager::Start() {
  auto* analytics = App().services.analytics;
  if (!analytics) return;
  // The check completes on a thread of the service's; the result reaches this component on the
  // main thread, and not at all once it is gone.
  analytics->CheckAndFixDependencies(
      [context = dependencyCheck_.Handle(), this](platform::DependencyStatus status) {
        context.Post([this, status] { OnDependenciesChecked(status); });
      });
}

void FirebaseManager::OnDependenciesChecked(platform::DependencyStatus status) {
  if (status != platform::DependencyStatus::Available) {
    engine::DebugLog::Error("Could not resolve all Firebase dependencies: " +
                            std::string(platform::DependencyStatusName(status)));
    return;
  }
  app = App().services.analytics;
  // The handler holds a Ref instead of a bare `this`, so a token that arrives after the component
  // is gone finds nothing and is dropped.
  engine::Ref<FirebaseManager> self(this);
  if (auto* messaging = App().services.messaging)
    subscription_ = messaging->AddTokenReceived(
        [self](const void* sender, const platform::TokenReceivedEventArgs& token) {
          if (auto* manager = self.Get()) manager->OnTokenReceived(sender, token);
        });
}

void FirebaseManager::OnDestroy() {
  dependencyCheck_.Cancel();
  // 0 means that no subscription was made, as when the check failed or had not finished; there is
  // then nothing to remove.
  if (subscription_)
    if (auto* messaging = App().services.messaging) messaging->RemoveTokenReceived(subscription_);
  subscription_ = 0;
}

void FirebaseManager::OnTokenReceived(const void* /*sender*/,
                                      const platform::TokenReceivedEventArgs& token) {
  if (auto* attribution = App().services.attribution) attribution->SetDeviceToken(token.Token);
}

void FirebaseManager::LogEvent(const std::string& name) {
  if (auto* rt = engine::Runtime::Current(); rt && rt->services.analytics)
    rt->services.analytics->LogEvent(name);
}
