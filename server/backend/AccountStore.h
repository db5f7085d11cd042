#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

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

// The accounts and session tickets of the backend title, in SQLite. Passwords are kept only as
// the salted hash the caller gives, session tickets only as their SHA-256 digest. Every
// statement binds its values as parameters. Thread-safe: calls are serialised.
class AccountStore {
 public:
  enum class AddLoginResult { Added, NoAccount, AlreadyHasUsername, UsernameTaken, EmailTaken };

  AccountStore() = default;
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // Opens (creating when needed) the database at `path` with its tables; an empty path keeps
  // everything in memory. The file is readable by its owner only.
  bool Open(const std::string& path, std::string* error = nullptr);
  void Close();

  // The account of a device, made first when `create` is true and there is none. `created`
  // tells whether it was made by this call. The login time is recorded either way; `account`
  // holds the time of the login before this one.
  std::optional<Account> LoginDevice(const std::string& deviceId, bool create, bool& created);
  std::optional<Account> FindPlayer(const std::string& playFabId);
  // Whether a device has an account.
  bool HasDevice(const std::string& deviceId);

  // Sessions a player keeps; a new one beyond them ends the oldest.
  static constexpr int kMaxSessionsPerPlayer = 5;

  // A new random session ticket for the player, valid for `lifetimeSeconds`. Expired tickets of
  // every player, and the player's oldest beyond kMaxSessionsPerPlayer, are removed.
  std::string CreateSession(const std::string& playFabId, std::int64_t lifetimeSeconds);
  // The player a live ticket belongs to.
  std::optional<std::string> PlayerForTicket(const std::string& ticket);
  // A session the database cannot take (its disk full, its file read-only) is kept in memory
  // for this store's life instead, so that the login of an existing account needs no write
  // that can fail; the login time likewise goes unrecorded. A new account still needs the
  // database: its making is refused when the write fails.

  // What AddUsernamePassword would answer now (Added: nothing stands in the way), without
  // changing anything; lets a caller skip the slow password hash for a refusal.
  AddLoginResult CheckUsernamePassword(const std::string& playFabId, const std::string& username,
                                       const std::string& email);
  AddLoginResult AddUsernamePassword(const std::string& playFabId, const std::string& username,
                                     const std::string& email, const std::string& passwordHash);
  bool SetDisplayName(const std::string& playFabId, const std::string& displayName);

 private:
  bool Exec(const char* sql, std::string* error);
  std::optional<Account> FindPlayerLocked(const std::string& playFabId);
  AddLoginResult CheckLocked(const std::string& playFabId, const std::string& username,
                             const std::string& email);

  struct HeldSession {
    std::string playerId;
    std::int64_t expiresAt = 0;
  };

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  // Sessions the database could not take, by ticket digest.
  std::map<std::string, HeldSession> heldSessions_;
};

}  // namespace server
