#pragma once

// The app's identity.
namespace app {
inline constexpr const char* kAppName = "Tulvor AI";
}
