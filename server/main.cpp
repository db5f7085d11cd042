// tulvor-backend: the local backend title as a program of its own.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/cli/HelpText.h"
#include "server/backend/LocalBackend.h"
#include "server/backend/Secrets.h"

namespace {

#ifndef TULVOR_VERSION
// Used when the build defines no version. It has to stay a string literal, because Version joins
// it to the literals around it at compile time.
#define TULVOR_VERSION "0"
#endif

// A line of help made of a term and its explanation; unlike ValueFlag it names no setting, so
// nothing is parsed from it.
struct Entry {
  const char* term;
  const char* summary;
};

// The flags that take a value, each naming the setting it sets.
struct ValueFlag {
  // The flag, a space and a placeholder for its value, as the help prints it. SettingOf matches
  // only the part before the space, so "--port N" answers to "--port".
  const char* flag;
  // Handed to BackendSettings::Set as it stands, so it must be a name that Set accepts.
  const char* setting;
  const char* summary;
};

// Both the help and the parsing read this table: a new row is enough to list a flag and to have
// main accept it. Rows are printed in this order.
constexpr ValueFlag kValueFlags[] = {
    {"--port N", "port", "port to listen on; 0 takes a free one (default 0)"},
    {"--title-id ID", "title-id",
     "the title identifier every login must carry (default 7A1C3, the app's)"},
    {"--data-dir DIR", "data-dir",
     "folder of the accounts database backend.sqlite (default $XDG_DATA_HOME/tulvor, else "
     "~/.local/share/tulvor)"},
    {"--title-version V", "version", "title data \"version\", the newest app version (default 7)"},
    {"--model M", "model", "title data \"model\""},
    {"--ktext B64", "ktext", "title data \"ktext\" (the Base64 of the language-model key)"},
    {"--model-base-url U", "model-base-url",
     "language-model address handed to the app (title data \"llmBaseUrl\")"},
    {"--api-key K", "api-key",
     "the key every OpenAI-compatible call (chat, images, transcription, models) must carry as "
     "\"Authorization: Bearer K\", and text detection too without --vision-key; without one, "
     "a key is made at start and printed as the second line of standard output"},
    {"--vision-key K", "vision-key",
     "the key text detection (/v1/images:annotate) takes in its \"key\" parameter or "
     "x-goog-api-key header; without one it takes the --api-key key"},
    {"--vision-languages L", "vision-languages",
     "tesseract languages for text detection (default eng)"},
    {"--database URL", "database",
     "postgresql://USER@HOST:PORT/DATABASE: keep accounts, sessions and pictures on that "
     "PostgreSQL server, shared by every instance (default: backend.sqlite in the data folder)"},
    {"--database-connections N", "database-connections",
     "connections this instance keeps to the PostgreSQL server (default 16)"},
    {"--trusted-proxy ADDRESS", "trusted-proxy",
     "the balancer's address: the account-creation limit counts its requests against the "
     "client address their X-Forwarded-For ends with"},
    {"--media-dir DIR", "media-dir",
     "folder that keeps the generated pictures, shared by every instance (default: the "
     "accounts store)"},
    {"--bind ADDRESS", "bind", "address to listen on (default 127.0.0.1)"},
    {"--allowed-hosts NAMES", "allowed-hosts",
     "more Host names to serve, separated by commas (default: 127.0.0.1 and localhost with "
     "the port, and the host of --public-url)"},
    {"--public-url URL", "public-url",
     "the address clients reach this backend at, named by title data \"llmBaseUrl\" and "
     "picture addresses (default: the listening address)"},
    {"--heavy-workers N", "heavy-workers",
     "threads for each kind of heavy work: text detection, transcription, pictures (default: "
     "one per core)"},
    {"--heavy-waiting N", "heavy-waiting",
     "heavy jobs of one kind that may wait before more get 503 (default: twice the threads)"},
    {"--max-streams N", "max-streams",
     "chat streams at once before more get 503 (default: eight per core, at least 32)"},
};

// Only printed by Help. The variables are read elsewhere, XDG_DATA_HOME for one in DefaultDataDir,
// so a new row here does not make the program read anything.
constexpr Entry kEnvironment[] = {
    {"OPENAI_API_KEY", "its Base64 becomes \"ktext\""},
    {"OPENAI_MODEL", "the model when a key is set (default gpt-4o-mini)"},
    {"OPENAI_BASE_URL", "the language-model service (default https://api.openai.com)"},
    {"TULVOR_VISION_KEY", "the text detection key, as --vision-key"},
    {"XDG_DATA_HOME", "holds the default data folder, tulvor (default ~/.local/share)"},
};

// Writes to the stream it is given and leaves the exit to main. The option and setting lists come
// from the tables that drive them; only the prose is kept by hand and has to follow changes in
// behaviour.
void Help(std::ostream& out) {
  out << "Usage: tulvor-backend [OPTION]...\n"
         "Serves the Tulvor AI backend title (the Client API, an OpenAI-compatible chat\n"
         "endpoint and text detection in the Vision format) on 127.0.0.1 (or --bind) until\n"
         "SIGINT or SIGTERM. The first line of standard output is \"listening on PORT\".\n"
         "Without a key, \"model\" is tulvor-offline and chat requests get the offline\n"
         "responder's answer.\n"
         "\n"
         "Title data, \"ktext\" among it, is handed to every player who logs in, and the\n"
         "title id is no secret: put a language-model key there only when this backend and\n"
         "everyone who can reach it are your own. Without one, \"ktext\" hands logged-in apps\n"
         "this backend's own key (--api-key).\n"
         "\n"
         "Options:\n";
  for (const ValueFlag& flag : kValueFlags) platform::WriteHelpEntry(out, flag.flag, flag.summary);
  // These have no row in kValueFlags because main treats them itself: --settings names a file
  // rather than a setting, and the others can end the program.
  platform::WriteHelpEntry(out, "--settings FILE", "read the settings below from FILE");
  platform::WriteHelpEntry(out, "-h, --help", "print this help and exit");
  platform::WriteHelpEntry(out, "--version",
                           "print the version and exit; followed by a value, the same as "
                           "--title-version");
  out << "\n  Settings apply in this order, later ones winning: environment, --settings, other\n"
         "  flags.\n"
         "\nSettings:\n"
         "  The file of --settings holds one name=value a line; # starts a comment.\n\n";
  // Asked of BackendSettings itself, so a key added there shows up here without an edit.
  for (const auto& setting : server::BackendSettings::Keys())
    platform::WriteHelpEntry(out, setting.name, setting.summary);
  out << "\nEnvironment:\n";
  for (const Entry& variable : kEnvironment)
    platform::WriteHelpEntry(out, variable.term, variable.summary);
  out << "\nSee also:\n"
         "  tulvor(1)\n";
}

// With the fallback version the first line reads "tulvor-backend (Tulvor AI) 0".
void Version(std::ostream& out) {
  out << "tulvor-backend (Tulvor AI) " TULVOR_VERSION
         "\n"
         "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

// An empty variable counts as unset. XDG_DATA_HOME=/srv/data gives /srv/data/tulvor; without it
// HOME=/home/me gives /home/me/.local/share/tulvor; with neither, the current folder itself is
// used, with no tulvor folder below it.
std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/tulvor";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/share/tulvor";
  }
  return ".";
}

// Returns the exit status so that main can write "return Usage(...)". Status 2 means a bad command
// line or settings file, as against 1 for a backend that did not start.
int Usage(const std::string& problem) {
  std::cerr << "tulvor-backend: " << problem
            << "\nTry 'tulvor-backend --help' for more information.\n";
  return 2;
}

// The setting a flag sets, or nullptr.
const char* SettingOf(const std::string& flag) {
  // The table knows this setting as --title-version; --version is its second name and would not be
  // found below.
  if (flag == "--version") return "version";
  for (const ValueFlag& known : kValueFlags) {
    // The comparison is exact once the placeholder is cut off, so neither "--por" nor "--port=80"
    // finds a setting.
    std::string name = known.flag;
    if (flag == name.substr(0, name.find(' '))) return known.setting;
  }
  return nullptr;
}

}  // namespace

// The order matters: settings first, then the signal mask, then the key, and only then Start,
// which needs all three. The exit status is 0 after help, version or a stop signal, 1 when Start
// fails and 2 from Usage.
int main(int argc, char** argv) {
  server::BackendSettings settings = server::BackendSettings::FromEnvironment();
  // Set before the file and the flags are read, so that either can replace it.
  settings.dataDir = DefaultDataDir();

  // --settings is read first so that the other flags override it wherever they stand.
  for (int i = 1; i < argc; ++i) {
    // This pass looks at nothing but --settings. With port=90 in the file, "--port 80 --settings
    // FILE" still ends at 80, because 80 is set in the second pass. Several files are applied in
    // command-line order.
    if (std::strcmp(argv[i], "--settings") == 0) {
      if (i + 1 >= argc) return Usage("--settings needs a value");
      std::string error;
      if (!settings.ApplyFile(argv[i + 1], &error)) return Usage(error);
    }
  }
  // The second pass goes left to right and stops at the first problem, so flags before a --help
  // are checked and those after it are not.
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      Help(std::cout);
      return 0;
    }
    // --version alone prints the version; with a value it sets title data "version", as it
    // always has.
    if (flag == "--version" && (i + 1 >= argc || argv[i + 1][0] == '-')) {
      // Reached by "--version" at the end of the line or before another flag, as in "--version
      // --port 80"; "--version 9" goes on to SettingOf.
      Version(std::cout);
      return 0;
    }
    // rfind from position 0 can only match at the start, which makes this a prefix test. It turns
    // away "port" as well as "-p"; -h has been dealt with above.
    if (flag.rfind("--", 0) != 0) return Usage("unexpected argument \"" + flag + "\"");
    // The empty name only marks --settings as known, so that it passes the null test and has its
    // value skipped like any other flag's. It does not get as far as Set.
    const char* setting = flag == "--settings" ? "" : SettingOf(flag);
    if (!setting) return Usage("unknown option \"" + flag + "\"");
    if (i + 1 >= argc) return Usage(flag + " needs a value");
    // Stepping over the value keeps the loop from reading it as a flag, so it may begin with a
    // dash: "--port -1" hands "-1" to Set.
    const std::string value = argv[++i];
    // The file was applied in the first pass; applying it again here would undo the flags to its
    // left.
    if (flag == "--settings") continue;
    std::string error;
    if (!settings.Set(setting, value, &error)) return Usage(error);
  }

  // Block the stop signals in every thread (the server's inherit this mask) and take them
  // with sigwait below.
  sigset_t stopSignals;
  // The set has to be initialised before signals are added to it.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // This must come before Start, since a thread takes its mask from the one that creates it. A
  // signal that arrives during Start stays pending until sigwait takes it, so the program then
  // stops in the ordinary way.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The OpenAI-compatible endpoints answer only with a key: one made now when none is given.
  const bool keyMade = settings.apiKey.empty();
  // keyMade is worked out before this line because apiKey is no longer empty after it; the flag
  // decides below whether the key is printed.
  if (keyMade) settings.apiKey = server::RandomHex(24);

  server::LocalBackend backend;
  std::string error;
  if (!backend.Start(settings, &error)) {
    std::cerr << "tulvor-backend: " << error << "\n";
    return 1;
  }
  // Goes to standard error, as all messages here do, so that the port stays the first line of
  // standard output.
  if (!backend.StartNotice().empty())
    std::cerr << "tulvor-backend: " << backend.StartNotice() << "\n";
  // Port() and not the setting, because port 0 lets the system choose. std::endl flushes: into a
  // pipe the line would otherwise sit in the buffer while a parent process waits for it.
  std::cout << "listening on " << backend.Port() << std::endl;
  // Only a key made here is printed; a caller who passed one gets no second line.
  if (keyMade) std::cout << "api key " << settings.apiKey << std::endl;
  // Relies on title data holding "model" once Start has succeeded.
  std::cerr << "tulvor-backend: serving " << backend.BaseUrl() << ", model \""
            << backend.TitleData().at("model") << "\", data in "
            << (settings.database.empty() ? settings.dataDir : "the PostgreSQL database") << "\n";

  int received = 0;
  // Sleeps until one of the two signals arrives and takes it without a handler, so Stop runs as
  // ordinary code on the main thread, free to lock and allocate. Which signal it was makes no
  // difference.
  sigwait(&stopSignals, &received);
  backend.Stop();
  return 0;
}
