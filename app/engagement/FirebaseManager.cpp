/*
 * Starts an asynchronous dependency check and, once it succeeds, publishes the analytics service
 * in app and subscribes to push tokens, which go on to the attribution service. The check's
 * callback only posts a task, and that task changes the fields. OnDestroy closes both paths: it
 * clears the runtime pointer for a late check and removes the token subscription.
 */
#include "app/engagement/FirebaseManager.h"

#include <mutex>

#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "platform/analytics/Analytics.h"

// The dependency check completes on a worker thread. It reaches the main thread through the
// runtime's queue, as long as this component still lives to receive it.
struct FirebaseManager::Pending {
  std::mutex lock;
  engine::Runtime* runtime = nullptr;
};

void FirebaseManager::Start() {
  auto* analytics = App().services.analytics;
  if (!analytics) return;
  pending_ = std::make_shared<Pending>();
  pending_->runtime = &App();
  engine::Ref<FirebaseManager> self(this);
  analytics->CheckAndFixDependencies([pending = pending_, self](platform::DependencyStatus status) {
    // Held across Post, so OnDestroy cannot clear the pointer while this callback is still using
    // it.
    std::lock_guard lock(pending->lock);
    if (!pending->runtime) return;
    pending->runtime->Post([self, status] {
      auto* me = self.Get();
      // The component may be destroyed between the post and this run; no subscription is made
      // then.
      if (!me) return;
      if (status != platform::DependencyStatus::Available) {
        engine::DebugLog::Error("Could not resolve all Firebase dependencies: " +
                                std::string(platform::DependencyStatusName(status)));
        return;
      }
      me->app = App().services.analytics;
      if (auto* messaging = App().services.messaging)
        me->subscription_ = messaging->AddTokenReceived(
            [self](const void* sender, const platform::TokenReceivedEventArgs& token) {
              if (auto* manager = self.Get()) manager->OnTokenReceived(sender, token);
            });
    });
  });
}

void FirebaseManager::OnDestroy() {
  if (pending_) {
    std::lock_guard lock(pending_->lock);
    pending_->runtime = nullptr;
  }
  // Zero means that no subscription was made, for example because the check failed.
  if (subscription_)
    if (auto* messaging = App().services.messaging) messaging->RemoveTokenReceived(subscription_);
  subscription_ = 0;
}

void FirebaseManager::OnTokenReceived(const void* /*sender*/,
                                      const platform::TokenReceivedEventArgs& token) {
  if (auto* attribution = App().services.attribution) attribution->SetDeviceToken(token.Token);
}

void FirebaseManager::LogEvent(const std::string& name) {
  // Needs no instance and does not wait for the dependency check; without a runtime or service the
  // event is dropped.
  if (auto* rt = engine::Runtime::Current(); rt && rt->services.analytics)
    rt->services.analytics->LogEvent(name);
}
