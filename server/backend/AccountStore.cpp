/*
 * Picks and opens the account store for the configured database, and holds the helpers around it:
 * device login without a limit, wall-clock time and random identifiers. The store is handed out
 * only once its Open has succeeded.
 */
#include "server/backend/AccountStore.h"

#include <cctype>
#include <chrono>

#include "server/backend/PostgresStore.h"
#include "server/backend/Secrets.h"
#include "server/backend/SqliteStore.h"

namespace server {

std::optional<Account> AccountStore::LoginDevice(const std::string& deviceId, bool create,
                                                 bool& created) {
  const DeviceLogin login = Login(deviceId, create, nullptr, 24 * 60 * 60);
  // Set before the outcome is judged, so the caller's flag is written on refusals too. The new
  // ticket is not passed on.
  created = login.created;
  if (login.outcome != DeviceLogin::Outcome::LoggedIn) return std::nullopt;
  return login.account;
}

bool IsPostgresUrl(const std::string& url) {
  return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::unique_ptr<AccountStore> OpenAccountStore(const std::string& databaseUrl,
                                               const std::string& sqlitePath, int poolSize,
                                               std::string* error) {
  if (IsPostgresUrl(databaseUrl)) {
    auto store = std::make_unique<PostgresStore>();
    if (!store->Open(databaseUrl, poolSize, error)) return nullptr;
    return store;
  }
  // Any other non-empty address is refused instead of falling through to SQLite, so a mistyped one
  // cannot quietly start a separate local database.
  if (!databaseUrl.empty()) {
    if (error) *error = "the database must be a postgresql:// address";
    return nullptr;
  }
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(sqlitePath, error)) return nullptr;
  return store;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string UpperHexId() {
  std::string id = RandomHex(8);
  // toupper is undefined for negative values, hence the cast; digits pass unchanged.
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

}  // namespace server
