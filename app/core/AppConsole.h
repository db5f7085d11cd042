#pragma once

#include <vector>

#include "engine/console/Console.h"

class AppHost;

// Adds the console commands that drive the app's own facilities (see AppCommandHelp).
void AddAppCommands(engine::Console& console, AppHost& host);
// The help of the commands AddAppCommands adds.
const std::vector<engine::CommandHelp>& AppCommandHelp();
