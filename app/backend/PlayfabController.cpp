/*
 * Logs the device in and brings the app to its ready mark through a chain of asynchronous
 * requests. Start leads to a device login; its success asks for the title data and the server time
 * side by side, and the time reply leads on to the profile and then to LoggedIn. When the first
 * login fails, an account is made and given a user name and display name while the same chain runs
 * on. The name flags settle which comes first, the name or the profile, and chainFailure holds the
 * reason when a step ends the chain.
 */
#include "app/backend/PlayfabController.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "app/core/AppServices.h"
#include "app/core/DateTime.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "platform/encoding/Base64.h"
#include "platform/playfab/PlayFabClient.h"

namespace {

// May be null, in which case Start sends nothing. The other methods use it unchecked, so they need
// a client to be present.
platform::PlayFabClient* Client() { return AppServices::Current().playfab; }

// The "currentTime" member of the cloud function's result, read with a tiny scan of the JSON
// text: the result is an object whose string member holds no escapes.
std::optional<std::string> CurrentTimeOf(const std::string& json) {
  size_t key = json.find("\"currentTime\"");
  if (key == std::string::npos) return std::nullopt;
  // 13 is the length of the key with its two quotes, so the search for the colon starts just
  // behind it.
  size_t colon = json.find(':', key + 13);
  if (colon == std::string::npos) return std::nullopt;
  size_t open = json.find_first_not_of(" \t\r\n", colon + 1);
  if (open == std::string::npos || json[open] != '"') return std::nullopt;
  size_t close = json.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  // Takes what stands between the quotes: {"currentTime": "X"} gives X. A value that is not a
  // string was turned away above.
  return json.substr(open + 1, close - open - 1);
}

}  // namespace

std::optional<ServerTime> ServerTime::Parse(const std::string& text) {
  auto calendar = ParseIsoDateTimePrefix(text);
  if (!calendar) return std::nullopt;
  // The date and time up to the seconds, as in 2026-12-23T14:05:06, take 19 characters; the
  // optional fraction and the zone follow.
  size_t pos = 19;
  double fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    size_t start = ++pos;
    // Each digit counts a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
    double scale = 0.1;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A point without digits after it makes the whole text invalid.
    if (pos == start) return std::nullopt;
  }
  ServerTime result;
  std::tm tm = *calendar;
  std::time_t seconds;
  if (pos == text.size()) {
    result.kind = Kind::Unspecified;
    // Text without a zone is read in this computer's own time zone, while the other two branches
    // go by UTC.
    seconds = std::mktime(&tm);
  } else if (text[pos] == 'Z' && pos + 1 == text.size()) {
    result.kind = Kind::Utc;
    seconds = timegm(&tm);
  } else if ((text[pos] == '+' || text[pos] == '-') && pos + 6 == text.size() &&
             text[pos + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    result.kind = Kind::Local;
    result.offsetMinutes = (text[pos] == '-' ? -1 : 1) * (oh * 60 + om);
    // The offset is minutes east of UTC and is subtracted: 14:05 at +02:00 has offset 120, takes
    // off 7200 seconds and becomes 12:05 UTC. A negative offset adds time.
    seconds = timegm(&tm) - result.offsetMinutes * 60;
  } else {
    return std::nullopt;
  }
  result.time = std::chrono::system_clock::from_time_t(seconds) +
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(fraction));
  return result;
}

template <class Arg>
std::function<void(const Arg&)> PlayfabController::Bind(
    void (PlayfabController::*handler)(const Arg&)) {
  // Holds a Ref and not the bare pointer, so a reply that comes after the component has gone finds
  // nothing and is dropped.
  engine::Ref<PlayfabController> self(this);
  return [self, handler](const Arg& arg) {
    if (auto* me = self.Get()) (me->*handler)(arg);
  };
}

void PlayfabController::Start() {
  auto* client = Client();
  if (!client) return;
  // An identifier that is already set stays, so a later scene does not replace it.
  if (client->TitleId().empty()) client->SetTitleId(AppServices::Current().config.titleId);
  // The embedded backend did not start: each new scene (the loading panel's "Try again")
  // tries it again; while it fails, the loading panel says why.
  AppServices& services = AppServices::Current();
  if (!services.backendProblem.empty()) {
    // With no retry function, or one that fails, the chain ends here before any login. After a
    // success the event goes out before the login, so its listeners know of the new backend first.
    if (!services.retryBackend || !services.retryBackend()) {
      chainFailure = services.backendProblem;
      return;
    }
    // The backend that started now also serves this scene's text detection.
    onBackendStarted.Invoke();
  }
  TryLoginWithDeviceID();
}

void PlayfabController::TryLoginWithDeviceID() {
  platform::LoginWithAndroidDeviceIDRequest request;
  request.AndroidDeviceId = AppServices::Current().deviceId;
  // Without permission to create, an unknown device gets an error. That error is how a first run
  // is recognised, in OnLoginMobileGuestFailure.
  request.CreateAccount = false;
  Client()->LoginWithAndroidDeviceID(request, Bind(&PlayfabController::OnLoginMobileGuestSuccess),
                                     Bind(&PlayfabController::OnLoginMobileGuestFailure));
}

void PlayfabController::OnLoginMobileGuestSuccess(const platform::LoginResult& result) {
  // The two requests are independent: the time reply carries the login on, while failing title
  // data does not stop it.
  GetTitleData();
  GetTimeFromServer();
  myID = result.PlayFabId;
}

std::string PlayfabController::NewUserName() {
  const std::string& device = AppServices::Current().deviceId;
  std::random_device rd;
  std::mt19937 rng(rd());
  std::uniform_int_distribution<int> digit(0, 9);
  std::string name;
  for (int i = 0; i < 3; ++i) name += static_cast<char>('0' + digit(rng));
  // With an identifier of eight characters or more the name is 14 long; a shorter identifier is
  // used whole.
  name += device.substr(0, 8);
  for (int i = 0; i < 3; ++i) name += static_cast<char>('0' + digit(rng));
  return name;
}

void PlayfabController::OnLoginMobileGuestFailure(const platform::PlayFabError&) {
  // The error's kind is not looked at: whatever failed, an account is tried next. The name must be
  // set first, because OnLoginMobileSuccess registers it and onGetUsername takes a filled UserName
  // as the sign of a registration under way.
  UserName = NewUserName();
  CreateAccount();
}

void PlayfabController::RegisterName() {
  UserName = NewUserName();
  // Set before the request so that the reply, in onDisplayName or onRegisterFailure, knows a
  // profile read depends on it.
  profileWaitsForName_ = true;
  platform::AddUsernamePasswordRequest request;
  request.Username = UserName;
  request.Email = UserName + "@" + AppServices::Current().config.emailDomain;
  request.Password = AppServices::Current().deviceId;
  Client()->AddUsernamePassword(request, Bind(&PlayfabController::onAddUsernameSuccess),
                                Bind(&PlayfabController::onRegisterFailure));
}

void PlayfabController::RereadProfileLater() {
  if (profileRereads_ >= kProfileRereads) {
    // The name was registered; the profile is slow to show it. Go on with it.
    Prefs().SetString(prefs::kNickName, UserName);
    LoggedIn();
    return;
  }
  // The shift doubles the pause: 0.25, 0.5, 1 and 2 seconds for counts 0 to 3. The next call finds
  // the count at 4 and stops waiting.
  StartRoutine(RereadProfile(0.25 * (1 << profileRereads_)));
  ++profileRereads_;
}

engine::Routine PlayfabController::RereadProfile(double seconds) {
  co_await engine::Seconds(seconds);
  // Another reply may have finished the login during the pause; reading again would then raise
  // onLoggedIn a second time.
  if (!isLoggedIn) GetPlayerProfile();
}

void PlayfabController::CreateAccount() {
  platform::LoginWithAndroidDeviceIDRequest request;
  request.AndroidDeviceId = AppServices::Current().deviceId;
  request.CreateAccount = true;
  Client()->LoginWithAndroidDeviceID(request, Bind(&PlayfabController::OnLoginMobileSuccess),
                                     Bind(&PlayfabController::OnLoginMobileFailure));
}

void PlayfabController::OnLoginMobileSuccess(const platform::LoginResult& result) {
  GetTitleData();
  GetTimeFromServer();
  myID = result.PlayFabId;
  // The name is registered while the time request is already out, so the profile can arrive before
  // the name. onGetUsername handles both orders.
  platform::AddUsernamePasswordRequest request;
  request.Username = UserName;
  request.Email = UserName + "@" + AppServices::Current().config.emailDomain;
  request.Password = AppServices::Current().deviceId;
  Client()->AddUsernamePassword(request, Bind(&PlayfabController::onAddUsernameSuccess),
                                Bind(&PlayfabController::onRegisterFailure));
}

void PlayfabController::OnLoginMobileFailure(const platform::PlayFabError& error) {
  engine::DebugLog::Log(error.GenerateErrorReport());
  // The readable message is preferred; the error's code stands in when there is none.
  chainFailure = error.ErrorMessage.empty() ? error.Error : error.ErrorMessage;
}

void PlayfabController::onAddUsernameSuccess(const platform::AddUsernamePasswordResult&) {
  // The user name alone is not enough: onGetUsername looks for the display name first, so it is
  // set to the same text.
  platform::UpdateUserTitleDisplayNameRequest request;
  request.DisplayName = UserName;
  Client()->UpdateUserTitleDisplayName(request, Bind(&PlayfabController::onDisplayName),
                                       Bind(&PlayfabController::onRegisterFailure));
}

void PlayfabController::onDisplayName(const platform::UpdateUserTitleDisplayNameResult&) {
  Prefs().SetString(prefs::kNickName, UserName);
  // Remembered for a profile reply that comes later and still lacks the name: onGetUsername then
  // reads again instead of waiting for an event that has passed.
  nameRegistered_ = true;
  // The profile was read before this run's new name reached the account: read it again.
  if (profileWaitsForName_ && !isLoggedIn) {
    profileWaitsForName_ = false;
    RereadProfileLater();
  }
}

void PlayfabController::onRegisterFailure(const platform::PlayFabError& error) {
  engine::DebugLog::Log(error.GenerateErrorReport() + " - register failed.");
  // A scene reloaded mid-chain: the earlier scene's registration reached the account first.
  // The account has its name now, so the profile read goes on with it, now if a read already
  // waits for the name, or when a read taken before the name arrived comes back without it.
  if (error.Error == "AccountAlreadyLinked" && !isLoggedIn) {
    nameLinkedElsewhere_ = true;
    if (profileWaitsForName_) {
      profileWaitsForName_ = false;
      GetPlayerProfile();
    }
    return;
  }
  if (profileWaitsForName_)
    chainFailure = error.ErrorMessage.empty() ? error.Error : error.ErrorMessage;
  profileWaitsForName_ = false;
}

void PlayfabController::GetTitleData() {
  Client()->GetTitleData({}, Bind(&PlayfabController::OnTitleDataReceived),
                         Bind(&PlayfabController::OnErrorTitleData));
}

void PlayfabController::OnTitleDataReceived(const platform::GetTitleDataResult& result) {
  const auto& data = result.Data;
  if (auto it = data.find("version"); it != data.end()) {
    // Spaces around the number are no part of it ("8 " is 8). A version that is no number is
    // skipped; the rest of the title data still counts.
    std::string text = it->second;
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // Nothing but digits, and nine at most, so std::stoi neither throws nor overflows: 999999999
    // still fits a 32-bit int.
    bool digits = !text.empty() && text.size() <= 9 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    // The comparison is strict: with AndroidVersionNum at 7, "7" is up to date and "8" raises the
    // event.
    if (!digits) {
      engine::DebugLog::Log("Bad data: the title data's version is not a number.");
    } else if (std::stoi(text) > AndroidVersionNum) {
      onUpdateNeeded.Invoke();
    }
  }
  if (auto it = data.find("ktext"); it != data.end()) {
    // Base64 tools break long lines; the line breaks are no part of the key.
    std::string text = it->second;
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    auto bytes = platform::DecodeBase64(text);
    if (!bytes) {
      engine::DebugLog::Log("Bad data: the title data's key is not Base64.");
      return;
    }
    // Bytes outside ASCII become question marks one for one, so the length stays the same.
    for (char& c : *bytes)
      if (static_cast<unsigned char>(c) > 127) c = '?';
    DecodedKey = *bytes;
  }
  if (auto it = data.find("model"); it != data.end()) EngineModel = it->second;
  auto base = data.find("llmBaseUrl");
  // An empty llmBaseUrl counts as absent and gives way to the app's own setting.
  modelAddress = base != data.end() && !base->second.empty()
                     ? base->second
                     : AppServices::Current().config.languageModelBaseUrl;
  // The fields and this mark are set before the event because listeners may read them from here
  // and not from the argument, as ChatScreen::RefreshConnection does.
  titleDataSettled = true;
  onTitleDataSettled.Invoke({true, DecodedKey, EngineModel, modelAddress});
}

bool PlayfabController::ModelConnected() const {
  if (modelAddress.empty()) return false;
  if (DecodedKey && !DecodedKey->empty()) return true;
  // Trailing slashes are dropped on both sides, so two addresses that differ in nothing else count
  // as the same. The rest is compared as plain text, case included.
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  };
  return trimmed(modelAddress) != trimmed(AppServices::Current().backendAddress);
}

void PlayfabController::OnErrorTitleData(const platform::PlayFabError& error) {
  engine::DebugLog::Log(error.GenerateErrorReport() + " - title data failed.");
  // A failed request settles the matter too, with received false, and leaves chainFailure alone
  // because the login can still finish.
  titleDataSettled = true;
  onTitleDataSettled.Invoke({});
}

void PlayfabController::GetTimeFromServer() {
  platform::ExecuteCloudScriptRequest request;
  request.FunctionName = "getCurrentTime";
  request.GeneratePlayStreamEvent = true;
  Client()->ExecuteCloudScript(request, Bind(&PlayfabController::OnTimeSuccess),
                               Bind(&PlayfabController::OnCloudScriptFailure));
}

void PlayfabController::OnTimeSuccess(const platform::ExecuteCloudScriptResult& result) {
  auto text = CurrentTimeOf(result.SerializeFunctionResult());
  auto time = text ? ServerTime::Parse(*text) : std::nullopt;
  // An unreadable time ends the chain, since the profile is asked for from here.
  if (!time) {
    engine::DebugLog::Log("Bad data: the server time could not be read.");
    chainFailure = "the server's reply could not be read";
    return;
  }
  currentServerTime = time;
  // Keeps a late time reply from running the end of the chain again.
  if (!isLoggedIn) GetPlayerProfile();
}

void PlayfabController::OnCloudScriptFailure(const platform::PlayFabError& error) {
  engine::DebugLog::Error("Failed to get PlayFab server time: " + error.GenerateErrorReport());
  chainFailure = error.ErrorMessage.empty() ? error.Error : error.ErrorMessage;
}

void PlayfabController::GetPlayerProfile() {
  Client()->GetAccountInfo({}, Bind(&PlayfabController::onGetUsername),
                           Bind(&PlayfabController::GetPlayerProfileError));
}

void PlayfabController::onGetUsername(const platform::GetAccountInfoResult& result) {
  const auto& info = result.AccountInfo;
  // The cases run from most to least complete: a display name, a user name alone, a name this run
  // is still registering, and no name at all. The first two finish the login at once.
  if (info && info->TitleInfo && info->TitleInfo->DisplayName) {
    Prefs().SetString(prefs::kNickName, *info->TitleInfo->DisplayName);
    LoggedIn();
  } else if (info && info->Username) {
    Prefs().SetString(prefs::kNickName, *info->Username);
    // The missing display name is filled in from the user name without holding up the login.
    platform::UpdateUserTitleDisplayNameRequest request;
    request.DisplayName = *info->Username;
    Client()->UpdateUserTitleDisplayName(request, Bind(&PlayfabController::onDisplayName),
                                         Bind(&PlayfabController::onRegisterFailure));
    // onDisplayName stores UserName as the nickname, so it must hold the account's name and not
    // one made up by this run.
    UserName = *info->Username;
    LoggedIn();
  } else if (!UserName.empty()) {
    // A first run whose new name is still being registered: the profile is read again once
    // the display name is set, instead of leaving the app waiting for good.
    if (nameRegistered_ || nameLinkedElsewhere_)
      RereadProfileLater();
    else
      profileWaitsForName_ = true;
  } else {
    // An account without any name: an earlier first run was cut short after making it (the
    // connection dropped, the app was closed or reloaded). It gets its name now.
    RegisterName();
  }
}

void PlayfabController::GetPlayerProfileError(const platform::PlayFabError& error) {
  engine::DebugLog::Log(error.GenerateErrorReport() + " - get profile failed");
  chainFailure = error.ErrorMessage.empty() ? error.Error : error.ErrorMessage;
}

void PlayfabController::LoggedIn() {
  // Listeners run while isLoggedIn is still false. Code that waits for the flag, such as
  // ChatScreen::StartUp, therefore goes on after they have done their work.
  onLoggedIn.Invoke();
  isLoggedIn = true;
}
