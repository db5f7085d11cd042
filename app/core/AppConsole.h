#pragma once

namespace engine {
class Console;
}
class AppHost;

// The console commands that drive the app's own facilities:
//   network on|off|auto   forces the device's reachability (auto: the real network state)
//   opened                the last address the app asked the system to open, or an empty line
//   ready SECONDS         runs frames, paced in real time, until the backend login has finished
//                         and the loading panel is gone (at most SECONDS); prints ok or timeout
//   loads                 how many times the main scene has been loaded (a reload adds one)
void AddAppCommands(engine::Console& console, AppHost& host);
