#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/core/Singleton.h"
#include "engine/core/Event.h"
#include "engine/routine/Routine.h"
#include "platform/playfab/PlayFabError.h"
#include "platform/playfab/PlayFabModels.h"

// A date-time as the backend wrote it, with the kind of its time zone.
struct ServerTime {
  enum class Kind { Unspecified, Utc, Local };
  std::chrono::system_clock::time_point time;
  Kind kind = Kind::Unspecified;
  // Minutes east of UTC when the text carried an offset.
  int offsetMinutes = 0;
  // Parses ISO 8601 round-trip text: "2026-12-23T14:05:06.1234567Z", "...+02:00" or no zone.
  static std::optional<ServerTime> Parse(const std::string& text);
};

// What a title data reply gave the app, handed to the listeners of onTitleDataSettled.
struct RemoteConfiguration {
  // False when the request failed: nothing came, and no language-model client is to be made.
  bool received = false;
  // The language-model service's key (DecodedKey), its model name (EngineModel) and where it
  // is: the title data's "llmBaseUrl", else the app's own setting.
  std::optional<std::string> key;
  std::string model;
  std::string baseUrl;
};

// The backend session: device login (making an account on the first run), the remote
// configuration, and the app-wide ready mark. It knows no screen and no other manager: what
// it learns is raised through its events, whose listeners run synchronously, in the order they
// subscribed, at the step of the login chain named below.
class PlayfabController : public Singleton<PlayfabController> {
 public:
  static constexpr int AndroidVersionNum = 7;
  static constexpr int IOSVersionNum = 2;

  // The backend's player identifier of the last successful login.
  std::string myID;
  std::string UserName;
  // The app-wide ready mark: set once, at the end of the login chain.
  bool isLoggedIn = false;
  std::optional<ServerTime> currentServerTime;
  // The language-model key from the title data; never logged or shown.
  std::optional<std::string> DecodedKey;
  // The model name for chat requests.
  std::string EngineModel;
  // Where the language-model service is, once the title data has come: the address its
  // client is made with.
  std::string modelAddress;
  // Whether a real model answers: the title data brought a key, or names a model service other
  // than the backend itself (whose own chat endpoint is the offline responder).
  bool ModelConnected() const;
  // Whether the title data has come (successfully or not).
  bool titleDataSettled = false;
  // Set when a step of the chain failed in a way that ends it; the loading panel tells the user.
  std::string chainFailure;

  // The title data names a version newer than this app's (the chat screen shows its update
  // panel). Raised first in the handling of the reply.
  engine::Event<> onUpdateNeeded;
  // The title data reply has been handled, or its request failed; titleDataSettled is already
  // set. The conversation engine makes its language-model client from a received one.
  engine::Event<const RemoteConfiguration&> onTitleDataSettled;
  // The end of the login chain, just before isLoggedIn is set (the chat screen readies its input
  // area then).
  engine::Event<> onLoggedIn;
  // The backend that had not started for an earlier scene started for this one, on its scene
  // start; its services' addresses in AppServices are the new ones.
  engine::Event<> onBackendStarted;

  void Start() override;

  void TryLoginWithDeviceID();
  void CreateAccount();
  void GetTitleData();
  void GetTimeFromServer();
  void GetPlayerProfile();

  void OnLoginMobileGuestSuccess(const platform::LoginResult& result);
  void OnLoginMobileGuestFailure(const platform::PlayFabError& error);
  void OnLoginMobileSuccess(const platform::LoginResult& result);
  void OnLoginMobileFailure(const platform::PlayFabError& error);
  void OnTitleDataReceived(const platform::GetTitleDataResult& result);
  void OnErrorTitleData(const platform::PlayFabError& error);
  void OnTimeSuccess(const platform::ExecuteCloudScriptResult& result);
  void OnCloudScriptFailure(const platform::PlayFabError& error);
  void onGetUsername(const platform::GetAccountInfoResult& result);
  void GetPlayerProfileError(const platform::PlayFabError& error);
  void onAddUsernameSuccess(const platform::AddUsernamePasswordResult& result);
  void onDisplayName(const platform::UpdateUserTitleDisplayNameResult& result);
  void onRegisterFailure(const platform::PlayFabError& error);

 private:
  void LoggedIn();
  // A name for a new account: three random digits, the device's first eight characters, three
  // more random digits.
  static std::string NewUserName();
  // Gives an account that has none a user name and display name, then reads the profile again.
  void RegisterName();
  // Reads the profile again after a pause that grows with every try; after kProfileRereads
  // tries the chain goes on with the name this run registered.
  void RereadProfileLater();
  engine::Routine RereadProfile(double seconds);
  static constexpr int kProfileRereads = 4;
  int profileRereads_ = 0;
  bool profileWaitsForName_ = false;
  bool nameRegistered_ = false;
  // This run's registration was refused because the account already had a name.
  bool nameLinkedElsewhere_ = false;
  // Wraps a handler so that it runs only while this component lives.
  template <class Arg>
  std::function<void(const Arg&)> Bind(void (PlayfabController::*handler)(const Arg&));
};
