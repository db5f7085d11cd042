#include "app/engagement/FirebaseManager.h"

#include "app/core/Services.h"
#include "platform/analytics/Analytics.h"

void FirebaseManager::LogEvent(const std::string& name) {
  if (auto* rt = engine::Runtime::Current(); rt && rt->services.analytics)
    rt->services.analytics->LogEvent(name);
}
