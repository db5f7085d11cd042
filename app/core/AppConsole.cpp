#include "app/core/AppConsole.h"

#include <stdexcept>

#include "app/core/AppHost.h"
#include "engine/console/Console.h"
#include "platform/device/DeviceServices.h"

void AddAppCommands(engine::Console& console, AppHost& host) {
  console.AddCommand("network", 1, [&host](auto& a, auto&) {
    auto* network = host.services().network;
    if (!network) throw std::invalid_argument("no network switch");
    if (a[0] == "on")
      network->Force(true);
    else if (a[0] == "off")
      network->Force(false);
    else if (a[0] == "auto")
      network->Force(std::nullopt);
    else
      throw std::invalid_argument("network takes on, off or auto");
  });
  console.AddCommand("opened", 0, [&host](auto&, std::ostream& out) {
    auto* urls = host.services().recordedUrls;
    out << (urls && !urls->opened.empty() ? urls->opened.back() : std::string()) << std::endl;
  });
}
