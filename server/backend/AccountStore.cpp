#include "server/backend/AccountStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

#include "server/backend/Secrets.h"

namespace server {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  player_id     TEXT PRIMARY KEY,
  entity_id     TEXT NOT NULL UNIQUE,
  device_id     TEXT UNIQUE,
  username      TEXT UNIQUE COLLATE NOCASE,
  email         TEXT UNIQUE COLLATE NOCASE,
  password_hash TEXT,
  display_name  TEXT,
  created_at    INTEGER NOT NULL,
  last_login_at INTEGER
);
CREATE TABLE IF NOT EXISTS sessions (
  ticket_digest TEXT PRIMARY KEY,
  player_id     TEXT NOT NULL REFERENCES accounts(player_id) ON DELETE CASCADE,
  created_at    INTEGER NOT NULL,
  expires_at    INTEGER NOT NULL
);
)sql";

constexpr const char* kAccountColumns =
    "player_id, entity_id, device_id, username, email, display_name, created_at, last_login_at";

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string UpperHexId() {
  std::string id = RandomHex(8);
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

// One prepared statement; values are bound by position, starting at 1.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // True while a row is ready.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    last_ = rc;
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
  }
  // Whether the last Step failed on a UNIQUE (or other) constraint.
  bool ConstraintFailed() const { return (last_ & 0xFF) == SQLITE_CONSTRAINT; }

  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::optional<std::string> OptionalText(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return Text(column);
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int last_ = SQLITE_OK;
};

Account ReadAccount(const Statement& row) {
  Account account;
  account.playFabId = row.Text(0);
  account.entityId = row.Text(1);
  account.deviceId = row.Text(2);
  account.username = row.OptionalText(3);
  account.email = row.OptionalText(4);
  account.displayName = row.OptionalText(5);
  account.createdAt = row.Int(6);
  if (!row.IsNull(7)) account.lastLoginAt = row.Int(7);
  return account;
}

}  // namespace

AccountStore::~AccountStore() { Close(); }

void AccountStore::Close() {
  std::lock_guard lock(mutex_);
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool AccountStore::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (error) *error = message ? message : "sqlite error";
  sqlite3_free(message);
  return false;
}

bool AccountStore::Open(const std::string& path, std::string* error) {
  Close();
  std::lock_guard lock(mutex_);
  const std::string target = path.empty() ? std::string(":memory:") : path;
  if (!path.empty()) {
    // Create the file owner-only before SQLite opens it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    ::chmod(path.c_str(), 0600);
  }
  if (sqlite3_open_v2(target.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error) *error = db_ ? sqlite3_errmsg(db_) : "cannot open the database";
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  if (!Exec("PRAGMA foreign_keys = ON;", error) || !Exec(kSchema, error)) {
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

std::optional<Account> AccountStore::FindPlayerLocked(const std::string& playFabId) {
  Statement find(
      db_,
      (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE player_id = ?1").c_str());
  find.Bind(1, playFabId);
  if (!find.Step()) return std::nullopt;
  return ReadAccount(find);
}

std::optional<Account> AccountStore::FindPlayer(const std::string& playFabId) {
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  return FindPlayerLocked(playFabId);
}

std::optional<Account> AccountStore::LoginDevice(const std::string& deviceId, bool create,
                                                 bool& created) {
  std::lock_guard lock(mutex_);
  created = false;
  if (!db_) return std::nullopt;
  const std::int64_t now = Now();
  std::optional<Account> account;
  {
    Statement find(
        db_,
        (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE device_id = ?1").c_str());
    find.Bind(1, deviceId);
    if (find.Step()) account = ReadAccount(find);
  }
  if (!account) {
    if (!create) return std::nullopt;
    // A clash of random identifiers is next to impossible; try again if it happens.
    for (int attempt = 0; attempt < 8 && !account; ++attempt) {
      Account fresh;
      fresh.playFabId = UpperHexId();
      fresh.entityId = UpperHexId();
      fresh.deviceId = deviceId;
      fresh.createdAt = now;
      Statement insert(db_,
                       "INSERT INTO accounts (player_id, entity_id, device_id, created_at) "
                       "VALUES (?1, ?2, ?3, ?4)");
      insert.Bind(1, fresh.playFabId).Bind(2, fresh.entityId).Bind(3, deviceId).Bind(4, now);
      // A failed write (a full disk) throws: no account is made, and the caller says so.
      insert.Step();
      if (!insert.ConstraintFailed()) account = std::move(fresh);
    }
    if (!account) return std::nullopt;
    created = true;
  }
  try {
    Statement touch(db_, "UPDATE accounts SET last_login_at = ?1 WHERE player_id = ?2");
    touch.Bind(1, now).Bind(2, account->playFabId);
    touch.Step();
  } catch (const std::runtime_error&) {
    // A full disk: the login goes on without its time recorded.
  }
  return account;
}

std::string AccountStore::CreateSession(const std::string& playFabId,
                                        std::int64_t lifetimeSeconds) {
  const std::string ticket = RandomHex(32);
  std::lock_guard lock(mutex_);
  if (!db_) return {};
  const std::int64_t now = Now();
  std::erase_if(heldSessions_, [now](const auto& held) { return held.second.expiresAt <= now; });
  const std::string digest = Sha256Hex(ticket);
  try {
    {
      Statement purge(db_, "DELETE FROM sessions WHERE expires_at <= ?1");
      purge.Bind(1, now);
      purge.Step();
    }
    {
      Statement prune(db_,
                      "DELETE FROM sessions WHERE player_id = ?1 AND ticket_digest NOT IN "
                      "(SELECT ticket_digest FROM sessions WHERE player_id = ?1 "
                      "ORDER BY created_at DESC, rowid DESC LIMIT ?2)");
      prune.Bind(1, playFabId).Bind(2, static_cast<std::int64_t>(kMaxSessionsPerPlayer - 1));
      prune.Step();
    }
    Statement insert(db_,
                     "INSERT INTO sessions (ticket_digest, player_id, created_at, expires_at) "
                     "VALUES (?1, ?2, ?3, ?4)");
    insert.Bind(1, digest).Bind(2, playFabId).Bind(3, now).Bind(4, now + lifetimeSeconds);
    insert.Step();
    if (insert.ConstraintFailed()) return {};
  } catch (const std::runtime_error&) {
    // The database cannot be written: this session lives in memory (a few per player, as in
    // the database).
    std::size_t held = 0;
    for (const auto& [key, session] : heldSessions_) held += session.playerId == playFabId;
    if (held >= kMaxSessionsPerPlayer) {
      for (auto it = heldSessions_.begin(); it != heldSessions_.end(); ++it)
        if (it->second.playerId == playFabId) {
          heldSessions_.erase(it);
          break;
        }
    }
    heldSessions_[digest] = HeldSession{playFabId, now + lifetimeSeconds};
  }
  return ticket;
}

bool AccountStore::HasDevice(const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  Statement find(db_, "SELECT 1 FROM accounts WHERE device_id = ?1");
  find.Bind(1, deviceId);
  return find.Step();
}

std::optional<std::string> AccountStore::PlayerForTicket(const std::string& ticket) {
  if (ticket.empty()) return std::nullopt;
  const std::string digest = Sha256Hex(ticket);
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  if (auto held = heldSessions_.find(digest); held != heldSessions_.end()) {
    if (held->second.expiresAt > Now()) return held->second.playerId;
    heldSessions_.erase(held);
    return std::nullopt;
  }
  Statement find(db_,
                 "SELECT player_id FROM sessions WHERE ticket_digest = ?1 AND expires_at > ?2");
  find.Bind(1, digest).Bind(2, Now());
  if (!find.Step()) return std::nullopt;
  return find.Text(0);
}

AccountStore::AddLoginResult AccountStore::CheckLocked(const std::string& playFabId,
                                                       const std::string& username,
                                                       const std::string& email) {
  if (!db_) return AddLoginResult::NoAccount;
  const auto account = FindPlayerLocked(playFabId);
  if (!account) return AddLoginResult::NoAccount;
  if (account->username) return AddLoginResult::AlreadyHasUsername;
  {
    Statement taken(db_, "SELECT 1 FROM accounts WHERE username = ?1");
    taken.Bind(1, username);
    if (taken.Step()) return AddLoginResult::UsernameTaken;
  }
  {
    Statement taken(db_, "SELECT 1 FROM accounts WHERE email = ?1");
    taken.Bind(1, email);
    if (taken.Step()) return AddLoginResult::EmailTaken;
  }
  return AddLoginResult::Added;
}

AccountStore::AddLoginResult AccountStore::CheckUsernamePassword(const std::string& playFabId,
                                                                 const std::string& username,
                                                                 const std::string& email) {
  std::lock_guard lock(mutex_);
  return CheckLocked(playFabId, username, email);
}

AccountStore::AddLoginResult AccountStore::AddUsernamePassword(const std::string& playFabId,
                                                               const std::string& username,
                                                               const std::string& email,
                                                               const std::string& passwordHash) {
  std::lock_guard lock(mutex_);
  if (const auto check = CheckLocked(playFabId, username, email); check != AddLoginResult::Added) {
    return check;
  }
  Statement update(db_,
                   "UPDATE accounts SET username = ?1, email = ?2, password_hash = ?3 "
                   "WHERE player_id = ?4");
  update.Bind(1, username).Bind(2, email).Bind(3, passwordHash).Bind(4, playFabId);
  update.Step();
  // The checks above run under the lock; a clash here means another process wrote meanwhile.
  if (update.ConstraintFailed()) return AddLoginResult::UsernameTaken;
  return AddLoginResult::Added;
}

bool AccountStore::SetDisplayName(const std::string& playFabId, const std::string& displayName) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  Statement update(db_, "UPDATE accounts SET display_name = ?1 WHERE player_id = ?2");
  update.Bind(1, displayName).Bind(2, playFabId);
  update.Step();
  return sqlite3_changes(db_) > 0;
}

}  // namespace server
