#pragma once

#include <memory>
#include <string>

#include "engine/runtime/BackgroundAction.h"
#include "engine/scene/Component.h"
#include "platform/analytics/Messaging.h"

namespace platform {
class Analytics;
enum class DependencyStatus;
}  // namespace platform

// Analytics and push messaging. At scene start it checks the analytics service's
// dependencies; once they are all there it keeps the service in `app` and hands every push
// token to the install-attribution service. Events are logged by name only.
class FirebaseManager : public engine::Component {
 public:
  // The default application, set once the dependency check has succeeded.
  platform::Analytics* app = nullptr;

  void Start() override;
  void OnDestroy() override;

  // Handler of the messaging service's token event.
  void OnTokenReceived(const void* sender, const platform::TokenReceivedEventArgs& token);

  // Logs an analytics event (see AnalyticsEvents.h for the names).
  static void LogEvent(const std::string& name);

 private:
  void OnDependenciesChecked(platform::DependencyStatus status);

  int subscription_ = 0;
  engine::BackgroundAction dependencyCheck_{this};
};
