#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/backend/AccountStore.h"
#include "server/backend/ConnectionPool.h"

namespace server {

// The accounts store in one SQLite file, the default and what the embedded backend always
// uses. The file is in WAL mode, so reads go on while one login writes; each thread takes a
// connection of its own from a small pool (a database in memory has a single connection),
// with its statements prepared once. Writers take turns, as SQLite has one at a time.
class SqliteStore final : public AccountStore {
 public:
  // Connections kept for a file database.
  static constexpr size_t kMaxConnections = 16;

  SqliteStore();
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // Opens (creating when needed) the database at `path` with its tables, bringing an older
  // one up to date; an empty path keeps everything in memory. The file is readable by its
  // owner only.
  bool Open(const std::string& path, std::string* error = nullptr);
  void Close();

  DeviceLogin Login(const std::string& deviceId, bool create, const CreationLimit* limit,
                    std::int64_t lifetimeSeconds) override;
  std::optional<Account> FindPlayer(const std::string& playFabId) override;
  bool HasDevice(const std::string& deviceId) override;
  std::string CreateSession(const std::string& playFabId, std::int64_t lifetimeSeconds) override;
  std::optional<std::string> PlayerForTicket(const std::string& ticket) override;
  AddLoginResult CheckUsernamePassword(const std::string& playFabId, const std::string& username,
                                       const std::string& email) override;
  AddLoginResult AddUsernamePassword(const std::string& playFabId, const std::string& username,
                                     const std::string& email,
                                     const std::string& passwordHash) override;
  bool SetDisplayName(const std::string& playFabId, const std::string& displayName) override;
  bool PutPicture(const std::string& id, const std::string& png, std::int64_t expiresAtMs) override;
  std::optional<std::string> GetPicture(const std::string& id) override;
  void Purge(std::int64_t creationWindowSeconds) override;
  std::int64_t SessionCount() override;

  class Connection;

 private:
  using Lease = ConnectionPool<Connection>::Lease;
  DeviceLogin LoginInDatabase(const std::string& deviceId, bool create, const CreationLimit* limit,
                              std::int64_t lifetimeSeconds);
  // A session the database could not take, kept in memory instead (a few per player, as in
  // the database); returns its ticket.
  std::string HoldSession(const std::string& playFabId, std::int64_t expiresAt);
  std::unique_ptr<Connection> Connect(const std::string& target, std::string* error);

  ConnectionPool<Connection> pool_;
  // Held by this process's writers in turn; readers never take it.
  std::mutex writers_;

  struct HeldSession {
    std::string playerId;
    std::int64_t expiresAt = 0;
  };
  std::mutex heldMutex_;
  // By ticket digest.
  std::map<std::string, HeldSession> heldSessions_;
};

}  // namespace server
