/*
 * Gathers up to four candidate connections (command line, environment, saved, backend) and puts
 * the highest one that is set into use. Awake fills the first three from the start-up settings and
 * starts a worker that fetches stored keys; the backend's part arrives through a listener. Both
 * meet in ResolveWhenReady, which waits until enough is known, picks a level and hands it to
 * Apply, at once or after a running answer. Connect and ForgetKey alter levels and go through the
 * same step again. Workers use the shared KeyVault and copied values; their results reach the
 * members in callbacks that first check that the manager still exists.
 */
#include "app/settings/ConnectionManager.h"

#include <mutex>

#include "app/backend/PlayfabController.h"
#include "app/chat/StreamResponse.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "platform/secret/SecretStore.h"

namespace {

constexpr const char* kOfficialService = "https://api.openai.com";

// Splits at commas, trims spaces and tabs, and drops items with nothing left: " a, ,b" gives "a"
// and "b".
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= because after a trailing comma start equals the size; that last empty item is
  // dropped and the loop ends at npos. Empty text takes one pass and gives an empty list.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string item =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t a = item.find_first_not_of(" \t");
    const size_t b = item.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool SameConnection(const ModelConnection& a, const ModelConnection& b) {
  return a.address == b.address && a.model == b.model && a.key == b.key && a.source == b.source;
}

}  // namespace

// The secret store, chosen on first use: the desktop's Secret Service when one answers, else a
// private file in the data folder. Used from workers, one at a time.
class KeyVault {
 public:
  explicit KeyVault(std::string filePath) : path_(std::move(filePath)) {}

  bool Store(const std::string& account, const std::string& key, std::string* error,
             std::string* place) {
    // Held for the whole store operation, so a slow keyring makes a second worker wait. It also
    // guards the lazy creation in Get.
    std::lock_guard lock(mutex_);
    auto& store = Get();
    *place = PlaceOf(store);
    // An empty key means delete, which is how ForgetKey removes an entry.
    return key.empty() ? store.Clear(account, error) : store.Store(account, key, error);
  }

  std::optional<std::string> Lookup(const std::string& account, std::string* place) {
    std::lock_guard lock(mutex_);
    auto& store = Get();
    *place = PlaceOf(store);
    std::string error;
    auto key = store.Lookup(account, &error);
    // A read error goes only to the log; the caller gets what the store returned and no error of
    // its own.
    if (!error.empty()) engine::DebugLog::Log("The saved key could not be read: " + error);
    return key;
  }

  const std::string& Path() const { return path_; }

 private:
  // These words end up in keyPlace, and ForgetKey compares against them to tell stored keys from
  // others, so both places must change together.
  static std::string PlaceOf(const platform::SecretStore& store) {
    return store.Where() == platform::SecretStore::Kind::SecretService ? "keyring" : "file";
  }
  // Call with mutex_ held. The first call settles the store for the vault's lifetime; a keyring
  // that starts answering later is not picked up.
  platform::SecretStore& Get() {
    if (!store_) {
      std::string why;
      store_ = platform::MakeSecretServiceStore(&why);
      if (!store_) {
        engine::DebugLog::Log("No secret service answers (" + why +
                              "); keys are kept in a private file of the data folder.");
        store_ = platform::MakeFileSecretStore(path_);
      }
    }
    return *store_;
  }
  std::mutex mutex_;
  std::unique_ptr<platform::SecretStore> store_;
  std::string path_;
};

std::optional<ModelConnection> ResolveConnection(const std::optional<ModelConnection>& commandLine,
                                                 const std::optional<ModelConnection>& environment,
                                                 const std::optional<ModelConnection>& saved,
                                                 const std::optional<ModelConnection>& backend) {
  // A level is taken whole and never mixed with a lower one: a saved connection with an empty
  // model still wins over a backend that names one.
  for (const auto* level : {&commandLine, &environment, &saved, &backend})
    if (*level) return **level;
  return std::nullopt;
}

const std::vector<std::string>& ConnectionManager::DefaultLocalServers() {
  static const std::vector<std::string> ports = {"127.0.0.1:11434", "127.0.0.1:8080",
                                                 "127.0.0.1:1234", "127.0.0.1:8000"};
  return ports;
}

std::string ConnectionManager::Normalized(const std::string& address) {
  std::string base = address.empty() ? kOfficialService : address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.ends_with("/v1")) base.resize(base.size() - 3);
  return base;
}

std::string ConnectionManager::LocalAddress(const std::string& hostPort) {
  return "http://" + hostPort;
}

std::string ConnectionManager::RememberedModel(const std::string& address) {
  return Prefs().GetString(std::string(prefs::kConnectionModelFor) + Normalized(address));
}

// Starts with the default ports and appends the configured ones, so the defaults keep their places
// at the front.
std::vector<std::string> ConnectionManager::LocalServerAddresses() const {
  std::vector<std::string> all = DefaultLocalServers();
  for (const std::string& entry : SplitList(AppServices::Current().config.localServers)) {
    // "host:port" as the setting names it; an address written with its scheme is taken too.
    std::string hostPort = entry;
    if (hostPort.starts_with("http://")) hostPort = hostPort.substr(7);
    while (!hostPort.empty() && hostPort.back() == '/') hostPort.pop_back();
    if (hostPort.empty() || hostPort.find_first_of("/ ?#@") != std::string::npos) continue;
    if (std::find(all.begin(), all.end(), hostPort) == all.end()) all.push_back(hostPort);
  }
  return all;
}

// Builds the vault and the levels before anything that can call back, since the listener and the
// key lookup both lead to ResolveWhenReady, which reads those levels.
void ConnectionManager::Awake() {
  const AppServices& app = AppServices::Current();
  const std::string data = App().services.dataFolder;
  // Shared with the workers' closures, so a worker holds a vault of its own right and does not
  // reach through the manager for it.
  vault_ = std::make_shared<KeyVault>(data.empty() ? std::string() : data + "/connection-keys");
  keyFile = vault_->Path();
  keyLookup_ = std::make_unique<engine::BackgroundAction>(this);
  keySave_ = std::make_unique<engine::BackgroundAction>(this);
  keyForget_ = std::make_unique<engine::BackgroundAction>(this);
  probe_ = std::make_unique<engine::BackgroundAction>(this);

  if (app.environmentModel.set) {
    const auto& env = app.environmentModel;
    environment_ = ModelConnection{env.address, env.model, env.key, ConnectionSource::Environment,
                                   env.key.empty() ? "none" : "environment"};
  }
  // Asks whether the key exists, not whether the address is empty, because an empty saved address
  // is a valid choice: the official service.
  if (Prefs().HasKey(prefs::kConnectionAddress))
    saved_ = ModelConnection{Prefs().GetString(prefs::kConnectionAddress),
                             Prefs().GetString(prefs::kConnectionModel), "",
                             ConnectionSource::Saved, "none"};
  if (app.commandLineModel.set) {
    const auto& line = app.commandLineModel;
    commandLine_ =
        ModelConnection{line.address, line.model, "", ConnectionSource::CommandLine, "none"};
    // The key of the environment goes with a server named on the command line.
    if (environment_ && !environment_->key.empty()) {
      commandLine_->key = environment_->key;
      commandLine_->keyPlace = "environment";
    }
  }

  // A handle that can be asked whether the manager still exists; the callbacks below use it
  // instead of a bare this.
  engine::Ref<ConnectionManager> self(this);
  PlayfabController::Instance()->onTitleDataSettled.AddListener(
      [self](const RemoteConfiguration& config) {
        if (auto* me = self.Get()) me->OnRemoteConfiguration(config);
      });

  // The saved keys are read off the main thread: the keyring may take a while to answer.
  std::vector<std::string> accounts;
  // The order matters: the saved server's account comes first, then the command line's if it has
  // no key yet. The callback reads the results back in the same order.
  if (saved_) accounts.push_back(Normalized(saved_->address));
  if (commandLine_ && commandLine_->key.empty())
    accounts.push_back(Normalized(commandLine_->address));
  auto vault = vault_;
  struct Found {
    std::vector<std::optional<std::string>> keys;
    std::string place;
  };
  keyLookup_->Start(
      [vault, accounts](const engine::BackgroundAction::Context&) {
        Found found;
        for (const auto& account : accounts)
          found.keys.push_back(vault->Lookup(account, &found.place));
        return found;
      },
      [self, hasSaved = saved_.has_value()](Found found) {
        auto* me = self.Get();
        if (!me) return;
        if (!found.place.empty()) me->keyPlace = found.place;
        // Walks the results in step with the accounts. With both levels asked for, keys[0] is the
        // saved one and keys[1] the command line's; with no saved level, keys[0] is the command
        // line's.
        size_t next = 0;
        if (hasSaved && me->saved_ && next < found.keys.size()) {
          if (const auto& key = found.keys[next]; key && !key->empty()) {
            me->saved_->key = *key;
            me->saved_->keyPlace = found.place;
          }
          // Moves on even when no key was found, since the empty result still takes up a place.
          ++next;
        }
        if (me->commandLine_ && me->commandLine_->key.empty() && next < found.keys.size()) {
          if (const auto& key = found.keys[next]; key && !key->empty()) {
            me->commandLine_->key = *key;
            me->commandLine_->keyPlace = found.place;
          }
        }
        me->savedKeyLoaded_ = true;
        me->ResolveWhenReady();
      },
      [self](std::exception_ptr) {
        if (auto* me = self.Get()) {
          // A failed lookup counts as finished too; otherwise ResolveWhenReady would go on waiting
          // and no connection would be chosen.
          me->savedKeyLoaded_ = true;
          me->ResolveWhenReady();
        }
      });
}

void ConnectionManager::Start() { LookForLocalServers(); }

void ConnectionManager::OnDestroy() {
  // The workers end before what they use goes.
  keyLookup_.reset();
  keySave_.reset();
  keyForget_.reset();
  probe_.reset();
}

void ConnectionManager::OnRemoteConfiguration(const RemoteConfiguration& config) {
  // Set even when nothing was received, so that waiting for the backend ends; backend_ then stays
  // unset.
  remoteSettled_ = true;
  if (config.received) {
    auto* backend = PlayfabController::Instance();
    const bool connected = backend->ModelConnected();
    // The source depends on whether the backend reports a model connection. Offline matters later:
    // WriteBackendFields leaves such an address as it is.
    ModelConnection remote{config.baseUrl, config.model, config.key.value_or(""),
                           connected ? ConnectionSource::Backend : ConnectionSource::Offline,
                           config.key && !config.key->empty() ? "backend" : "none"};
    backend_ = remote;
  }
  ResolveWhenReady();
}

// Checks only the levels above the saved one, in the same order as ResolveConnection. Connect uses
// it to report whether a saved connection takes effect.
std::optional<ConnectionSource> ConnectionManager::Overriding() const {
  if (commandLine_) return ConnectionSource::CommandLine;
  if (environment_) return ConnectionSource::Environment;
  return std::nullopt;
}

// Called whenever an input changes, so it must stand being run repeatedly: it returns early while
// something is awaited and applies only a real change.
void ConnectionManager::ResolveWhenReady() {
  if (!savedKeyLoaded_) return;
  // The backend's configuration matters only when no level above it is set.
  const bool above = commandLine_ || environment_ || saved_;
  if (!above && !remoteSettled_) return;
  auto chosen = ResolveConnection(commandLine_, environment_, saved_, backend_);
  // With no level set the question is still settled; active keeps its value and no change event is
  // raised.
  if (!chosen) {
    resolved = true;
    return;
  }
  // A model given on the command line without a server replaces just the model of whichever level
  // won.
  if (const auto& line = AppServices::Current().commandLineModel; !line.set && !line.model.empty())
    chosen->model = line.model;
  if (resolved && SameConnection(*chosen, active)) {
    // The title data's handling wrote its own model and address; the connection in use stays.
    WriteBackendFields(active);
    return;
  }
  if (StreamResponse::Instance()->RequestRunning())
    StartRoutine(ApplyAfterStream(*chosen));
  else
    Apply(*chosen);
}

// Takes the connection by value because the routine outlives the caller's local variable; a
// reference would dangle after the first wait.
engine::Routine ConnectionManager::ApplyAfterStream(ModelConnection connection) {
  // The client of a running answer stays until the answer ends.
  co_await engine::Until([] { return !StreamResponse::Instance()->RequestRunning(); });
  Apply(std::move(connection));
}

void ConnectionManager::WriteBackendFields(const ModelConnection& connection) {
  auto* backend = PlayfabController::Instance();
  // The model for chat requests and the address its client is made with follow the
  // connection in use, whichever level it came from.
  backend->EngineModel = connection.model;
  // An offline address is passed on unchanged, so an empty one stays empty. Any other is
  // normalized, which turns an empty one into the official service's address.
  backend->modelAddress = connection.source == ConnectionSource::Offline
                              ? connection.address
                              : Normalized(connection.address);
}

// The state is complete before the event is raised, so listeners can read active and resolved. The
// old model list goes because it belonged to the previous server.
void ConnectionManager::Apply(ModelConnection connection) {
  WriteBackendFields(connection);
  active = std::move(connection);
  resolved = true;
  models.clear();
  onConnectionChanged.Invoke(active);
}

void ConnectionManager::TestConnection(const std::string& address, const std::string& key,
                                       std::function<void(const TestResult&)> done) {
  auto* http = App().services.http;
  if (!http) {
    // Without an HTTP service the answer comes at once, before this call returns, as a default
    // result with ok false.
    done({});
    return;
  }
  platform::ListModels(
      *http, Normalized(address), key, kTestSeconds,
      [done = std::move(done)](platform::ModelListResult result) {
        if (!result.error.empty() && result.outcome != platform::ModelListOutcome::Listed)
          engine::DebugLog::Log("Connection test: " + result.error);
        TestResult test;
        test.outcome = result.outcome;
        test.ok = result.outcome == platform::ModelListOutcome::Listed;
        test.models = std::move(result.models);
        done(test);
      });
}

// Runs in stages: find a key, test the server with it, store the key on a worker, then write the
// preferences and resolve again. Nothing is saved before the test succeeds, and `done` is not
// called if the manager goes away in between.
void ConnectionManager::Connect(const std::string& address, const std::string& model,
                                const std::string& key,
                                std::function<void(const SaveResult&)> done) {
  const std::string account = Normalized(address);
  engine::Ref<ConnectionManager> self(this);
  auto vault = vault_;
  // Which key to test with: the one typed, else the one saved for that server.
  auto withKey = [self, vault, address, account, model, done](std::string key, bool typed) {
    auto* me = self.Get();
    if (!me) return;
    me->TestConnection(
        address, key,
        [self, vault, address, account, model, key, typed, done](const TestResult& test) {
          auto* me = self.Get();
          if (!me) return;
          SaveResult result;
          result.test = test;
          // The model is the typed one, else the one remembered for this server, else the first
          // listed.
          result.model = model.empty() ? RememberedModel(address) : model;
          if (result.model.empty() && !test.models.empty()) result.model = test.models.front();
          // A server without a model list works with a typed name; any other failure keeps the
          // connection in use as it is.
          const bool usable = test.ok || (test.outcome == platform::ModelListOutcome::NoModelList &&
                                          !model.empty());
          if (!usable || result.model.empty()) {
            done(result);
            return;
          }
          struct Stored {
            bool ok = true;
            std::string error;
            std::string place;
          };
          // A typed key is written; one that came from the store is only looked up again, to learn
          // where it is kept.
          me->keySave_->Start(
              [vault, account, key, typed](const engine::BackgroundAction::Context&) {
                Stored stored;
                if (typed)
                  stored.ok = vault->Store(account, key, &stored.error, &stored.place);
                else
                  vault->Lookup(account, &stored.place);
                return stored;
              },
              [self, address, key, result, done](Stored stored) mutable {
                auto* me = self.Get();
                if (!me) return;
                if (!stored.place.empty()) me->keyPlace = stored.place;
                // Leaves before the preferences are written, so a refused key changes neither the
                // saved connection nor the one in use.
                if (!stored.ok) {
                  engine::DebugLog::Log("The key could not be saved: " + stored.error);
                  result.storeError = stored.error;
                  done(result);
                  return;
                }
                Prefs().SetString(prefs::kConnectionAddress, address);
                Prefs().SetString(prefs::kConnectionModel, result.model);
                Prefs().SetString(std::string(prefs::kConnectionModelFor) + Normalized(address),
                                  result.model);
                me->saved_ = ModelConnection{address, result.model, key, ConnectionSource::Saved,
                                             key.empty() ? "none" : stored.place};
                result.saved = true;
                result.inUse = !me->Overriding();
                // The key is known now, so resolving need not wait for the lookup begun in Awake.
                me->savedKeyLoaded_ = true;
                me->ResolveWhenReady();
                // Must follow ResolveWhenReady, because Apply clears the list.
                if (result.inUse) me->models = result.test.models;
                done(result);
              });
        });
  };
  if (!key.empty()) {
    withKey(key, true);
    return;
  }
  // No key typed: the one saved for this server, if any (a local server needs none).
  if (saved_ && Normalized(saved_->address) == account && !saved_->key.empty()) {
    withKey(saved_->key, false);
    return;
  }
  // The saved key in memory belongs to another server or is empty, so the vault is asked. Finding
  // none gives an empty key, and the test runs without one.
  keySave_->Start(
      [vault, account](const engine::BackgroundAction::Context&) {
        std::string place;
        return vault->Lookup(account, &place).value_or("");
      },
      [withKey](std::string found) { withKey(found, false); });
}

void ConnectionManager::ForgetKey(const std::string& address,
                                  std::function<void(const ForgetResult&)> done) {
  const std::string account = Normalized(address);
  engine::Ref<ConnectionManager> self(this);
  struct Forgotten {
    ForgetResult result;
    std::string place;
  };
  keyForget_->Start(
      [vault = vault_, account](const engine::BackgroundAction::Context&) {
        Forgotten forgotten;
        // Looks first, so that `removed` means a key really existed. With none saved the result is
        // false with an empty error.
        const auto key = vault->Lookup(account, &forgotten.place);
        if (key && !key->empty())
          forgotten.result.removed =
              vault->Store(account, "", &forgotten.result.error, &forgotten.place);
        return forgotten;
      },
      [self, account, done](Forgotten forgotten) {
        auto* me = self.Get();
        if (!me) return;
        if (!forgotten.place.empty()) me->keyPlace = forgotten.place;
        if (!forgotten.result.error.empty())
          engine::DebugLog::Log("The saved key could not be removed: " + forgotten.result.error);
        if (forgotten.result.removed) {
          // The levels that took their key from the store go on without one.
          for (auto* level : {&me->saved_, &me->commandLine_})
            if (*level && Normalized((*level)->address) == account &&
                ((*level)->keyPlace == "keyring" || (*level)->keyPlace == "file")) {
              (*level)->key.clear();
              (*level)->keyPlace = "none";
            }
          // The cleared key makes the chosen level differ from active, so the connection is
          // applied again without it. Keys from the environment or the backend are untouched, as
          // their keyPlace does not match.
          me->ResolveWhenReady();
        }
        done(forgotten.result);
      },
      [done](std::exception_ptr) {
        done({false, "the key store failed"});
      });
}

void ConnectionManager::RefreshModels(std::function<void(const TestResult&)> done) {
  engine::Ref<ConnectionManager> self(this);
  TestConnection(active.address, active.key, [self, done](const TestResult& test) {
    auto* me = self.Get();
    if (!me) return;
    // The list is replaced whatever the outcome, and before `done` runs, so the callback can read
    // the new one.
    me->models = test.models;
    if (done) done(test);
  });
}

void ConnectionManager::LookForLocalServers() {
  // The probe exists only between Awake and OnDestroy; outside that span a search is silently
  // skipped.
  if (!probe_) return;
  searching = true;
  engine::Ref<ConnectionManager> self(this);
  probe_->Start(
      [addresses = LocalServerAddresses()](const engine::BackgroundAction::Context& context) {
        return platform::ProbeLocalServers(addresses, kProbeSeconds, &context.CancelFlag());
      },
      [self](std::vector<platform::LocalServer> found) {
        auto* me = self.Get();
        if (!me) return;
        me->localServers = std::move(found);
        me->searching = false;
        me->onLocalServersFound.Invoke();
      });
}
