#pragma once

#include <string>

#include "server/backend/AccountStore.h"
#include "server/backend/ConnectionPool.h"

namespace server {

// The accounts store on a PostgreSQL server through libpq, for a standalone backend that many
// devices share, one or several instances of it. Each instance keeps a pool of connections,
// each with its statements prepared once; no lock is held across a query. The schema creates
// itself and is brought up to date on open, by one instance at a time (an advisory lock).
class PostgresStore final : public AccountStore {
 public:
  PostgresStore();
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  // Connects to `url` ("postgresql://user@host:port/database", any libpq connection string
  // works too) and readies the schema. Keeps up to `poolSize` connections.
  bool Open(const std::string& url, int poolSize, std::string* error = nullptr);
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
  // A pooled connection in good order.
  Lease Take();

  ConnectionPool<Connection> pool_;
};

}  // namespace server
