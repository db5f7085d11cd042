#include "app/core/AppHost.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/ResourceFolder.h"
#include "app/engagement/ReviewCard.h"
#include "app/scene/MainScene.h"
#include "engine/log/DebugLog.h"
#include "engine/prefs/PreferenceStore.h"
#include "platform/analytics/Analytics.h"
#include "platform/analytics/Messaging.h"
#include "platform/camera/Camera.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/DeviceServices.h"
#include "platform/fs/AtomicFile.h"
#include "platform/http/GatedHttpClient.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/openai/OpenAIClient.h"
#include "platform/pdf/PdfText.h"
#include "platform/playfab/PlayFabClient.h"
#include "platform/portal/Appearance.h"
#include "platform/portal/FileChooser.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "server/backend/LocalBackend.h"
#include "server/backend/Secrets.h"

namespace {

// What the loading screen says when the embedded backend did not start: on a full disk, that
// and what to do, since the app goes on as soon as there is room.
std::string BackendProblem(const std::string& dataDir, const std::string& error) {
  // A file where the data folder (or a folder above it) should be: nothing can be kept.
  std::error_code ec;
  for (std::filesystem::path p = dataDir; !p.empty() && p != p.parent_path(); p = p.parent_path())
    if (std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec))
      return p.string() +
             " is a file, where the data folder should be. Move it away or start "
             "with another --data-dir, then choose Try again";
  if (platform::NoSpaceLeft(dataDir))
    return "the disk that holds " + dataDir +
           " is full. Free some space on it, then choose Try again";
  return "the local backend did not start: " + error;
}

// Points into the AppHost constructed last and owns nothing; null while no host exists.
AppServices* gAppServices = nullptr;

// Query-parameter form of a value: unreserved characters as they are, the rest %XX.
std::string QueryEscape(const std::string& value) {
  // The loop reads unsigned bytes because isalnum is undefined for negative values and the shift
  // needs 0 to 255. A slash, 0x2F, gives 2 and 15, hence "%2F"; a UTF-8 character becomes one
  // escape for each byte.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The comparison includes the size so that text ending in a comma makes one last, empty round.
  // "a,,b" gives "a" and "b": empty items are dropped, but spaces around an item are kept.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string item =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty()) out.push_back(item);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string XdgFolder(const char* variable, const char* fallback) {
  // An empty variable counts as unset. With neither the variable nor HOME set, the folder lies
  // under the current directory.
  if (const char* v = std::getenv(variable); v && *v) return std::string(v) + "/tulvor";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/" + fallback + "/tulvor";
}
}  // namespace

AppServices& AppServices::Current() {
  // Without a host callers still get a valid reference, to one shared set of default services
  // whose contents no constructor here has filled in.
  static AppServices fallback;
  return gAppServices ? *gAppServices : fallback;
}

bool AppHost::ReducedMotionAsked(const char* value) {
  if (!value) return false;
  std::string v(value);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "true" || v == "yes" || v == "on" || v == "reduce";
}

std::string AppHost::DefaultDataDir() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

AppHost::AppHost(AppOptions options) : options_(std::move(options)) {
  if (options_.dataDir.empty()) options_.dataDir = DefaultDataDir();
  if (options_.cacheDir.empty()) options_.cacheDir = options_.dataDir + "/cache";
  if (options_.resourceDir.empty())
    options_.resourceDir = ResourceSearch::ForThisProgram().Find().value_or("");
  std::error_code ec;
  std::filesystem::create_directories(options_.dataDir, ec);
  std::filesystem::create_directories(options_.cacheDir, ec);
  engine::DebugLog::SetLogFile(options_.dataDir + "/debug.log");

  AppServices& app = appServices_;
  gAppServices = &appServices_;
  app.config = AppConfig::Load(options_.dataDir + "/settings.conf");
  if (!options_.backendUrl.empty()) app.config.backendUrl = options_.backendUrl;
  if (!options_.notifications.empty())
    app.config.Set("TULVOR_NOTIFICATIONS", options_.notifications);
  // The language-model connection named outside the app, by the command line and by the
  // environment (a key, a server or both).
  // A model named alone changes the model of whichever connection is used.
  app.commandLineModel.set = !options_.modelUrl.empty();
  app.commandLineModel.address = options_.modelUrl;
  app.commandLineModel.model = options_.model;
  if (app.commandLineModel.set && options_.model.empty())
    app.commandLineModel.model = "gpt-4o-mini";
  {
    auto env = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(value ? value : "");
    };
    auto& environment = app.environmentModel;
    environment.key = env("OPENAI_API_KEY");
    environment.address = env("OPENAI_BASE_URL");
    environment.model = env("OPENAI_MODEL");
    environment.set = !environment.key.empty() || !environment.address.empty();
    if (environment.model.empty()) environment.model = "gpt-4o-mini";
  }
  app.deviceId = platform::LoadOrCreateDeviceId(options_.dataDir);
  std::string culture = platform::DeviceInfo::CultureFromLocale(app.config.deviceLanguage);
  app.deviceCulture = culture.empty() ? platform::DeviceInfo::CultureName() : culture;
  app.deviceModel = platform::DeviceInfo::Model();
  app.osDescription = platform::DeviceInfo::OperatingSystem();

  if (options_.manualClock) {
    auto manual = options_.startTime ? std::make_unique<engine::ManualClock>(*options_.startTime)
                                     : std::make_unique<engine::ManualClock>();
    manualClock_ = manual.get();
    clock_ = std::move(manual);
  } else {
    clock_ = std::make_unique<engine::RealClock>();
  }
  prefs_ = std::make_unique<engine::PreferenceStore>(options_.dataDir + "/preferences.txt");
  clipboard_ = std::make_unique<platform::MemoryClipboard>();
  analytics_ = platform::MakeLocalAnalytics(options_.dataDir + "/analytics.log");
  speech_ = platform::MakeEspeakSynthesizer();
  app.speech = speech_.get();
  messaging_ = std::make_unique<platform::DesktopMessaging>();
  attribution_ = std::make_unique<platform::LocalInstallAttribution>();
  app.makeReviewManager = [] { return std::make_unique<CardReviewManager>(); };
  // The desktop's file chooser in a window, unless the settings say otherwise.
  const std::string chooser = app.config.fileChooser.empty()
                                  ? (options_.headless ? "own" : "portal")
                                  : app.config.fileChooser;
  if (chooser == "portal") {
    fileChooser_ = platform::MakePortalFileChooser();
    app.fileChooser = fileChooser_.get();
  }
  app.watchColorScheme = [](std::function<void(platform::ColorScheme)> changed) {
    return std::make_unique<platform::PortalAppearance>(std::move(changed));
  };
  app.watchReducedMotion = [](std::function<void(bool)> changed) {
    return std::make_unique<platform::PortalMotion>(std::move(changed));
  };
  {
    auto log = [](const std::string& line) { engine::DebugLog::Log(line); };
    platform::DesktopNotifications::Options reminders;
    reminders.stateFile = options_.dataDir + "/notifications.json";
    engine::Clock* clock = clock_.get();
    reminders.now = [clock] { return clock->WallNow(); };
    std::string icon = options_.resourceDir + "/pictures/avatar.png";
    if (std::filesystem::exists(icon))
      icon = std::filesystem::absolute(icon).string();
    else
      icon.clear();
    reminders.icon = [icon](const std::string&) { return icon; };
    reminders.desktopEntry = "tulvor";
    notifications_ = std::make_unique<platform::DesktopNotifications>(
        reminders, app.config.notifications == "log"
                       ? platform::MakeLoggingNotificationServer(log)
                       : platform::MakeFreedesktopNotificationServer(log));
  }

  // Which backend: one named by address, the real service for a configured title, or our own.
  std::string backendBase = app.config.backendUrl;
  std::string embeddedTitleId;
  bool offlineOnly = false;
  std::string visionBase = app.config.visionEndpoint;
  std::string visionKey = app.config.visionKey;
  if (visionBase.empty() && !backendBase.empty()) visionBase = backendBase;
  if (visionBase.empty() && app.config.titleIdConfigured)
    visionBase = "https://vision.googleapis.com";
  // A title id is hexadecimal; anything else would turn the service address into another.
  const bool titleIdUsable = app.config.titleId.size() <= 32 &&
                             std::all_of(app.config.titleId.begin(), app.config.titleId.end(),
                                         [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (backendBase.empty() && app.config.titleIdConfigured && !titleIdUsable) {
    app.backendProblem = "TULVOR_TITLE_ID is not a title id: it takes hexadecimal characters";
    engine::DebugLog::Error(app.backendProblem);
    backendBase = "http://127.0.0.1:0";
  } else if (backendBase.empty() && app.config.titleIdConfigured) {
    backendBase = platform::PlayFabClient::ServiceUrlForTitle(app.config.titleId);
  } else if (backendBase.empty()) {
    backend_ = std::make_unique<server::LocalBackend>();
    server::BackendSettings settings = server::BackendSettings::FromEnvironment();
    settings.dataDir = options_.dataDir;
    // One user's backend: two threads for each kind of heavy work, a short line for them and
    // a few streams at once, unless the environment says otherwise (the standalone backend
    // sizes these to the machine's cores).
    if (settings.heavyWorkers == 0) settings.heavyWorkers = 2;
    if (settings.heavyWaiting == 0) settings.heavyWaiting = 4;
    if (settings.maxStreams == 0) settings.maxStreams = 8;
    // Known only to this run of the app: no other program can log in to this backend and
    // read its title data (the language-model key).
    settings.titleId = server::RandomHex(16);
    if (options_.tuneBackend) options_.tuneBackend(settings);
    // The language-model address of settings.conf, as the environment's.
    if (settings.modelBaseUrl.empty() && app.config.languageModelBaseUrlConfigured) {
      std::string base = app.config.languageModelBaseUrl;
      while (!base.empty() && base.back() == '/') base.pop_back();
      if (base.ends_with("/v1")) base.resize(base.size() - 3);
      settings.modelBaseUrl = base;
    }
    // Text detection on this backend takes a key made for this run, unless one is set.
    const bool visionHere = visionBase.empty();
    if (visionHere) settings.visionKey = visionKey.empty() ? server::RandomHex(20) : visionKey;
    embeddedSettings_ = settings;
    std::string error;
    if (backend_->Start(settings, &error)) {
      backendBase = backend_->BaseUrl();
      embeddedTitleId = settings.titleId;
      if (!backend_->StartNotice().empty()) engine::DebugLog::Warning(backend_->StartNotice());
      app.backendEmbedded = true;
      if (visionHere) {
        visionBase = backendBase;
        visionKey = settings.visionKey;
      }
      // With the offline responder, everything the app talks to is on this machine.
      offlineOnly = settings.ktext.empty();
    } else {
      engine::DebugLog::Error("The local backend did not start: " + error);
      app.backendProblem = BackendProblem(options_.dataDir, error);
      // Never the hosted service of a title nobody configured.
      backendBase = "http://127.0.0.1:0";
    }
  }

  app.backendAddress = backendBase;

  // The device's network; with everything on this machine it counts as reachable.
  network_ = std::make_unique<platform::SwitchableReachability>(
      offlineOnly ? nullptr : platform::MakeNetworkReachability());
  app.network = network_.get();
  // Headless runs record addresses instead of opening them; windowed ones open them and
  // record them too, for the console's opened.
  auto recorder = std::make_unique<platform::RecordingUrlOpener>(
      options_.headless ? nullptr : platform::MakeDesktopUrlOpener());
  app.recordedUrls = recorder.get();
  urls_ = std::move(recorder);

  if (backend_ && !app.backendProblem.empty()) {
    const bool visionHere = app.config.visionEndpoint.empty();
    app.retryBackend = [this, settings = embeddedSettings_, visionHere] {
      AppServices& services = appServices_;
      std::string error;
      if (!backend_->Start(settings, &error)) {
        engine::DebugLog::Error("The local backend did not start: " + error);
        services.backendProblem = BackendProblem(settings.dataDir, error);
        return false;
      }
      if (!backend_->StartNotice().empty()) engine::DebugLog::Warning(backend_->StartNotice());
      services.backendProblem.clear();
      services.backendEmbedded = true;
      services.backendAddress = backend_->BaseUrl();
      playfab_->SetBaseUrl(backend_->BaseUrl());
      playfab_->SetTitleId(settings.titleId);
      if (visionHere)
        services.visionUrl =
            backend_->BaseUrl() + "/v1/images:annotate?key=" + QueryEscape(settings.visionKey);
      return true;
    };
  }

  while (!visionBase.empty() && visionBase.back() == '/') visionBase.pop_back();
  app.visionUrl = visionBase + "/v1/images:annotate?key=" + QueryEscape(visionKey);

  // Cameras: built-in ones when a setting describes them, else the machine's.
  if (!app.config.cameras.empty()) {
    std::string error;
    camera_ = platform::MakeBuiltInCameras(app.config.cameras, &error);
    if (!camera_) engine::DebugLog::Error("TULVOR_CAMERAS: " + error);
  } else {
    camera_ = platform::MakeV4l2Camera(SplitCommas(app.config.frontCameras));
  }
  app.camera = camera_.get();
  // Poppler's complaints about a damaged document belong in the debug log, not on the terminal.
  platform::SetPdfLog([](const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    engine::DebugLog::Log("PDF: " + text);
  });

  auto* network = network_.get();
  auto online = [network] { return network->IsReachable(); };
  http_ = std::make_shared<platform::GatedHttpClient>(platform::MakeCurlHttpClient(), online);
  platform::PlayFabSettings backendSettings;
  backendSettings.baseUrl = backendBase;
  backendSettings.titleId = embeddedTitleId.empty() ? app.config.titleId : embeddedTitleId;
  playfab_ = std::make_unique<platform::PlayFabClient>(http_, backendSettings);
  app.playfab = playfab_.get();
  app.makeLanguageModel = [online](const std::string& key, const std::string& baseUrl) {
    platform::OpenAIOptions options;
    options.baseUrl = baseUrl;
    return std::make_unique<platform::OpenAIClient>(
        key, options,
        std::make_unique<platform::GatedHttpClient>(platform::MakeCurlHttpClient(), online));
  };

  appHttp_ = std::make_unique<platform::GatedHttpClient>(platform::MakeCurlHttpClient(), online);

  runtime_ = std::make_unique<engine::Runtime>(*clock_);
  runtime_->reducedMotion = ReducedMotionAsked(std::getenv("TULVOR_REDUCED_MOTION"));
  auto& services = runtime_->services;
  services.http = appHttp_.get();
  services.prefs = prefs_.get();
  services.clipboard = clipboard_.get();
  services.analytics = analytics_.get();
  services.messaging = messaging_.get();
  services.attribution = attribution_.get();
  services.notifications = notifications_.get();
  // Pumped with the backend client, which shares it.
  services.http = http_.get();
  services.reachability = network_.get();
  services.urls = urls_.get();
  services.dataFolder = options_.dataDir;
  services.cacheFolder = options_.cacheDir;
  services.resourceFolder = options_.resourceDir;
  services.announcer = &app.announcements;
  auto* backendClient = playfab_.get();
  runtime_->AddFramePump([backendClient] {
    backendClient->Pump();
    return true;
  });
  // Reminders are ticked from the second frame on. The first frame's scene-start steps cancel
  // what an earlier run left scheduled (NotificationManager::Start), and a tick before them
  // would show every overdue reminder for a moment first. A pump added by a pump runs from the
  // next frame on.
  auto* reminders = notifications_.get();
  runtime_->AddFramePump([runtime = runtime_.get(), reminders] {
    runtime->AddFramePump([reminders] {
      reminders->Tick();
      return true;
    });
    return false;
  });
  // Transfers need a frame for every pump; with none running, the loop may rest.
  runtime_->AddFramePump(
      [http = appHttp_.get(), backendHttp = http_.get(), runtime = runtime_.get()] {
        http->Pump();
        if (http->Running() > 0 || backendHttp->Running() > 0) runtime->NoteActivity();
        return true;
      });
}

AppHost::~AppHost() {
  // Its worker posts to the runtime: it goes first.
  appServices_.fileChooser = nullptr;
  fileChooser_.reset();
  runtime_.reset();
  camera_.reset();
  appHttp_.reset();
  playfab_.reset();
  http_.reset();
  if (backend_) backend_->Stop();
  if (gAppServices == &appServices_) gAppServices = nullptr;
}

// Kept out of the constructor's work: the scene is built once both the runtime's table and
// AppServices::Current are filled in.
void AppHost::Start() { runtime_->LoadScene(scene::BuildMainScene); }
