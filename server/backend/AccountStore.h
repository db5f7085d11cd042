#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace server {

// One player account of the backend title.
struct Account {
  // 16 upper-case hex digits.
  std::string playFabId;
  // The title player entity's identifier, 16 upper-case hex digits.
  std::string entityId;
  std::string deviceId;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<std::string> displayName;
  // Seconds since the Unix epoch.
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> lastLoginAt;
};

// How many accounts one client address may create in a window of time.
struct CreationLimit {
  // The client's address, as the balancer forwarded it or as the connection came.
  std::string address;
  std::int64_t maxPerWindow = 30;
  std::int64_t windowSeconds = 60 * 60;
};

// What a device login did.
struct DeviceLogin {
  enum class Outcome { LoggedIn, NoAccount, CreationLimited };
  Outcome outcome = Outcome::NoAccount;
  // Valid when logged in; holds the time of the login before this one.
  Account account;
  // Whether the account was made by this login.
  bool created = false;
  // The new session ticket.
  std::string ticket;
};

// Everything a request of the backend needs that must outlive one process: the accounts and
// session tickets of the backend title, the account-creation counts per client address and
// the generated pictures. Passwords are kept only as the salted hash the caller gives,
// session tickets only as their SHA-256 digest. Every statement binds its values as
// parameters. Implementations are safe to call from many threads at once, and several
// processes may share one database; each call is one transaction.
class AccountStore {
 public:
  enum class AddLoginResult { Added, NoAccount, AlreadyHasUsername, UsernameTaken, EmailTaken };

  // Sessions a player keeps; a new one beyond them ends the oldest.
  static constexpr int kMaxSessionsPerPlayer = 5;

  virtual ~AccountStore() = default;

  // Logs a device in, in one transaction: finds its account (making one first when `create`
  // is true and there is none, which counts against `limit` when one is given), records the
  // login time and makes a session ticket valid for `lifetimeSeconds`; the player's oldest
  // sessions beyond kMaxSessionsPerPlayer end.
  virtual DeviceLogin Login(const std::string& deviceId, bool create, const CreationLimit* limit,
                            std::int64_t lifetimeSeconds) = 0;

  // The account of a device as Login makes it, without a limit and with a session of a day.
  std::optional<Account> LoginDevice(const std::string& deviceId, bool create, bool& created);

  virtual std::optional<Account> FindPlayer(const std::string& playFabId) = 0;
  // Whether a device has an account.
  virtual bool HasDevice(const std::string& deviceId) = 0;

  // A new random session ticket for the player, valid for `lifetimeSeconds` (a negative
  // lifetime makes one that has already expired). The player's oldest beyond
  // kMaxSessionsPerPlayer end.
  virtual std::string CreateSession(const std::string& playFabId, std::int64_t lifetimeSeconds) = 0;
  // The player a live ticket belongs to.
  virtual std::optional<std::string> PlayerForTicket(const std::string& ticket) = 0;

  // What AddUsernamePassword would answer now (Added: nothing stands in the way), without
  // changing anything; lets a caller skip the slow password hash for a refusal.
  virtual AddLoginResult CheckUsernamePassword(const std::string& playFabId,
                                               const std::string& username,
                                               const std::string& email) = 0;
  virtual AddLoginResult AddUsernamePassword(const std::string& playFabId,
                                             const std::string& username, const std::string& email,
                                             const std::string& passwordHash) = 0;
  virtual bool SetDisplayName(const std::string& playFabId, const std::string& displayName) = 0;

  // A generated picture, kept until `expiresAtMs` (milliseconds since the Unix epoch).
  virtual bool PutPicture(const std::string& id, const std::string& png,
                          std::int64_t expiresAtMs) = 0;
  // A picture that has not expired.
  virtual std::optional<std::string> GetPicture(const std::string& id) = 0;

  // Removes expired sessions and pictures and the creation counts older than
  // `creationWindowSeconds`; run now and then, not on every login.
  virtual void Purge(std::int64_t creationWindowSeconds) = 0;

  // Number of sessions kept, live or expired (for tests and the purge's log line).
  virtual std::int64_t SessionCount() = 0;
};

// Whether a username login may be added to the account `account` (none: no such account),
// by the rules every store applies in this order: the account exists and has no username
// yet, then the username and then the e-mail are nobody's. `usernameTaken` and `emailTaken`
// ask the store, only when their turn comes.
template <class UsernameTaken, class EmailTaken>
AccountStore::AddLoginResult JudgeNewLogin(const std::optional<Account>& account,
                                           UsernameTaken&& usernameTaken, EmailTaken&& emailTaken) {
  if (!account) return AccountStore::AddLoginResult::NoAccount;
  if (account->username) return AccountStore::AddLoginResult::AlreadyHasUsername;
  if (usernameTaken()) return AccountStore::AddLoginResult::UsernameTaken;
  if (emailTaken()) return AccountStore::AddLoginResult::EmailTaken;
  return AccountStore::AddLoginResult::Added;
}

// Opens the store a backend names: a PostgreSQL server for a "postgresql://" or
// "postgres://" `databaseUrl`, else SQLite at `sqlitePath` (empty: in memory only). The
// PostgreSQL store keeps up to `poolSize` connections.
std::unique_ptr<AccountStore> OpenAccountStore(const std::string& databaseUrl,
                                               const std::string& sqlitePath, int poolSize,
                                               std::string* error);

// Whether `url` names a PostgreSQL server.
bool IsPostgresUrl(const std::string& url);

// Seconds and milliseconds since the Unix epoch.
std::int64_t NowSeconds();
std::int64_t NowMilliseconds();

// A random identifier of 16 upper-case hex digits.
std::string UpperHexId();

}  // namespace server
