#pragma once

#include <string>

#include "engine/scene/Component.h"

// Analytics and push messaging. Events are logged by name only.
class FirebaseManager : public engine::Component {
 public:
  static void LogEvent(const std::string& name);
};
