#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Singleton.h"
#include "engine/core/Event.h"
#include "engine/routine/Routine.h"
#include "engine/runtime/BackgroundAction.h"
#include "platform/openai/ModelList.h"

struct RemoteConfiguration;
class KeyVault;

// Where the connection in use came from, highest precedence first.
enum class ConnectionSource { CommandLine, Environment, Saved, Backend, Offline };

// One way to a language-model server. The key is never logged or shown.
struct ModelConnection {
  // The OpenAI-compatible base address; empty means the official service.
  std::string address;
  std::string model;
  std::string key;
  ConnectionSource source = ConnectionSource::Offline;
  // Where the key is kept: "keyring", "file", "environment", "backend" or "none".
  std::string keyPlace = "none";
};

// The first of the levels that is set, in the order of precedence: the command line, the
// environment, what the user saved, the backend's remote configuration. nullopt when none is.
std::optional<ModelConnection> ResolveConnection(const std::optional<ModelConnection>& commandLine,
                                                 const std::optional<ModelConnection>& environment,
                                                 const std::optional<ModelConnection>& saved,
                                                 const std::optional<ModelConnection>& backend);

// The language-model connection: which server, model and key the conversation engine uses,
// the user's saved connection (the key in the desktop's secret store, or in a private file of
// the data folder where none answers), testing a server ("GET /v1/models"), its model list,
// and the OpenAI-compatible servers on this machine. It knows no screen: what happens is
// raised through its events.
class ConnectionManager : public Singleton<ConnectionManager> {
 public:
  // The usual ports of local model servers (Ollama, llama.cpp, LM Studio, vLLM and others).
  static const std::vector<std::string>& DefaultLocalServers();
  // Seconds a local server has to answer the probe, and a tested server its models request.
  static constexpr double kProbeSeconds = 2;
  static constexpr double kTestSeconds = 15;

  // The connection in use; valid once `resolved` is set.
  ModelConnection active;
  bool resolved = false;
  // The models of the active connection's server, as last listed (sorted).
  std::vector<std::string> models;
  // The local servers found by the last search, and whether one runs now.
  std::vector<platform::LocalServer> localServers;
  bool searching = false;
  // Where a saved key goes: "keyring" or "file" (known after the first key operation), with
  // the file's path.
  std::string keyPlace;
  std::string keyFile;

  // The connection in use changed (at start once resolved, and after a save that takes
  // effect). The conversation engine makes its client from it.
  engine::Event<const ModelConnection&> onConnectionChanged;
  // A search for local servers ended; localServers holds what it found.
  engine::Event<> onLocalServersFound;

  void Awake() override;
  void Start() override;

  // What a test of a connection came to: `ok` with the models listed (maybe none, for a
  // server without /v1/models), or the message to show.
  struct TestResult {
    bool ok = false;
    platform::ModelListOutcome outcome = platform::ModelListOutcome::ServerError;
    std::vector<std::string> models;
  };
  // Asks `address` for its models with `key`; `done` runs on the main thread.
  void TestConnection(const std::string& address, const std::string& key,
                      std::function<void(const TestResult&)> done);
  // Tests, then saves and applies the connection, as the form's Save does. An empty key keeps
  // the key saved for that address. A model left empty becomes the one last used on that
  // server, else the first it lists. `done` gets the test's result and whether the connection
  // is now the one in use (a higher level, such as the environment, may still win).
  struct SaveResult {
    TestResult test;
    bool saved = false;
    bool inUse = false;
    // Why a save failed after a good test (the secret store refused the key), or empty.
    std::string storeError;
    std::string model;
  };
  void Connect(const std::string& address, const std::string& model, const std::string& key,
               std::function<void(const SaveResult&)> done);
  // Deletes the key saved for `address` from where it is kept (the secret store or the private
  // file), off the main thread. A connection that used it goes on without a key. `done` runs on
  // the main thread.
  struct ForgetResult {
    bool removed = false;  // a key was saved and is gone
    std::string error;     // why the store refused, or empty
  };
  void ForgetKey(const std::string& address, std::function<void(const ForgetResult&)> done);
  // Lists the active connection's models into `models`; `done` runs on the main thread.
  void RefreshModels(std::function<void(const TestResult&)> done = nullptr);
  // Searches the default ports and TULVOR_LOCAL_SERVERS off the main thread.
  void LookForLocalServers();
  // The addresses a search probes, in order, without repeats.
  std::vector<std::string> LocalServerAddresses() const;
  // The model last used on `address`, or empty.
  static std::string RememberedModel(const std::string& address);
  // The base address of a local server found at "host:port".
  static std::string LocalAddress(const std::string& hostPort);
  // The address as the official service's when empty, without trailing slashes.
  static std::string Normalized(const std::string& address);
  // The level that overrides a saved connection, or nullopt.
  std::optional<ConnectionSource> Overriding() const;

  void OnDestroy() override;

 private:
  void OnRemoteConfiguration(const RemoteConfiguration& config);
  void ResolveWhenReady();
  void Apply(ModelConnection connection);
  void WriteBackendFields(const ModelConnection& connection);
  engine::Routine ApplyAfterStream(ModelConnection connection);
  std::optional<ModelConnection> commandLine_;
  std::optional<ModelConnection> environment_;
  std::optional<ModelConnection> saved_;
  std::optional<ModelConnection> backend_;
  bool remoteSettled_ = false;
  bool savedKeyLoaded_ = false;
  std::shared_ptr<KeyVault> vault_;
  std::unique_ptr<engine::BackgroundAction> keyLookup_;
  std::unique_ptr<engine::BackgroundAction> keySave_;
  std::unique_ptr<engine::BackgroundAction> keyForget_;
  std::unique_ptr<engine::BackgroundAction> probe_;
};
