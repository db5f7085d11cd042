#pragma once

namespace engine {
class Console;
}
class AppHost;

// The console commands that drive the app's own facilities:
//   network on|off|auto   forces the device's reachability (auto: the real network state)
//   opened                the last address the app asked the system to open, or an empty line
void AddAppCommands(engine::Console& console, AppHost& host);
