// tulvor-backend: the local backend title as a program of its own.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "server/backend/LocalBackend.h"

namespace {

constexpr const char* kUsage =
    "Usage: tulvor-backend [options]\n"
    "Serves the Tulvor AI backend title (Client API and an OpenAI-compatible chat endpoint)\n"
    "on 127.0.0.1 until SIGINT or SIGTERM.\n"
    "\n"
    "  --port N           port to listen on; 0 takes a free one (default 0)\n"
    "  --data-dir DIR     folder of the accounts database backend.sqlite\n"
    "                     (default $XDG_DATA_HOME/tulvor, else ~/.local/share/tulvor)\n"
    "  --version V        title data \"version\" (default 7)\n"
    "  --model M          title data \"model\"\n"
    "  --ktext B64        title data \"ktext\" (the Base64 of the language-model key)\n"
    "  --model-base-url U language-model address handed to the app (title data \"llmBaseUrl\")\n"
    "  --settings FILE    name=value lines: port, data-dir, version, model, ktext,\n"
    "                     model-base-url, offline-delay-ms, title.<Key>\n"
    "  --help             this text\n"
    "\n"
    "Environment: OPENAI_API_KEY (its Base64 becomes \"ktext\"), OPENAI_MODEL (default\n"
    "gpt-4o-mini when a key is set), OPENAI_BASE_URL. Without a key, \"model\" is\n"
    "tulvor-offline and chat requests get the offline responder's answer.\n"
    "Settings apply in this order, later ones winning: environment, --settings, other flags.\n"
    "The first line of standard output is \"listening on PORT\".\n";

std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/tulvor";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/share/tulvor";
  }
  return ".";
}

int Usage(const std::string& problem) {
  std::cerr << "tulvor-backend: " << problem << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  server::BackendSettings settings = server::BackendSettings::FromEnvironment();
  settings.dataDir = DefaultDataDir();

  // --settings is read first so that the other flags override it wherever they stand.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--settings") == 0) {
      if (i + 1 >= argc) return Usage("--settings needs a value");
      std::string error;
      if (!settings.ApplyFile(argv[i + 1], &error)) return Usage(error);
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (flag.rfind("--", 0) != 0) return Usage("unexpected argument \"" + flag + "\"");
    if (i + 1 >= argc) return Usage(flag + " needs a value");
    const std::string value = argv[++i];
    if (flag == "--settings") continue;
    static const char* const kNames[] = {"port",  "data-dir", "version",
                                         "model", "ktext",    "model-base-url"};
    bool known = false;
    for (const char* name : kNames) {
      if (flag == std::string("--") + name) {
        known = true;
        std::string error;
        if (!settings.Set(name, value, &error)) return Usage(error);
      }
    }
    if (!known) return Usage("unknown option \"" + flag + "\"");
  }

  // Block the stop signals in every thread (the server's inherit this mask) and take them
  // with sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  server::LocalBackend backend;
  std::string error;
  if (!backend.Start(settings, &error)) {
    std::cerr << "tulvor-backend: " << error << "\n";
    return 1;
  }
  std::cout << "listening on " << backend.Port() << std::endl;
  std::cerr << "tulvor-backend: serving " << backend.BaseUrl() << ", model \""
            << backend.TitleData().at("model") << "\", data in " << settings.dataDir << "\n";

  int received = 0;
  sigwait(&stopSignals, &received);
  backend.Stop();
  return 0;
}
