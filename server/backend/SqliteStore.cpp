/*
 * Keeps accounts, login sessions, account-creation counts and pictures in an SQLite database, in a
 * file or in memory. Open creates the file, runs the outstanding migrations on a first connection
 * and then gives it to the pool; the account, session and picture methods take a lease from that
 * pool and run cached prepared statements on it. Writers of this process take turns on writers_,
 * locked after the lease is taken, while readers go without it. When a login or a new session
 * cannot be written, the session is held in process memory instead, and PlayerForTicket looks
 * there before it asks the database.
 */
#include "server/backend/SqliteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "server/backend/Secrets.h"

namespace server {
namespace {

// Each step brings a database of the version before it up to date; a new database runs all.
// The version reached is kept in PRAGMA user_version.
constexpr const char* kMigrations[] = {
    R"sql(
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
)sql",
    R"sql(
CREATE INDEX IF NOT EXISTS sessions_by_player ON sessions(player_id, created_at);
CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions(expires_at);
CREATE TABLE IF NOT EXISTS account_creations (
  address    TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS account_creations_by_address ON account_creations(address, created_at);
CREATE INDEX IF NOT EXISTS account_creations_by_time ON account_creations(created_at);
CREATE TABLE IF NOT EXISTS pictures (
  id         TEXT PRIMARY KEY,
  png        BLOB NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS pictures_by_expiry ON pictures(expires_at);
)sql",
};

// ReadAccount reads these by position, 0 for player_id up to 7 for last_login_at, so the order
// here and there has to change together. The password hash is left out and so does not reach an
// Account.
constexpr const char* kAccountColumns =
    "player_id, entity_id, device_id, username, email, display_name, created_at, last_login_at";

std::string Query(const char* head, const char* tail) {
  return std::string(head) + kAccountColumns + tail;
}

const std::string kFindByDevice = Query("SELECT ", " FROM accounts WHERE device_id = ?1");
const std::string kFindByPlayer = Query("SELECT ", " FROM accounts WHERE player_id = ?1");

}  // namespace

// One open database with its prepared statements.
class SqliteStore::Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection() {
    // SQLite refuses to close a connection that still has statements, so they are finalized first.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  sqlite3* Db() const { return db_; }
  // Compiles a text once and afterwards finds it by that same text. Two Statements alive with the
  // same text on one connection would share one sqlite3_stmt and disturb each other's bindings and
  // rows. A failed compile is not cached.
  sqlite3_stmt* Prepared(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
    }
    statements_.emplace(sql, stmt);
    return stmt;
  }
  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return;
    std::string reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw std::runtime_error("sqlite: " + reason);
  }

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

namespace {

// One use of a prepared statement; values are bound by position, starting at 1. The
// statement is reset for its next use when this goes.
class Statement {
 public:
  Statement(SqliteStore::Connection& connection, const std::string& sql)
      : db_(connection.Db()), stmt_(connection.Prepared(sql)) {}
  // A statement left in the middle of its rows would keep its read transaction open, and bindings
  // outlive a reset, so both are undone here.
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as the digest bound
  // in AddSession may be gone before Step.
  Statement& Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int index, const std::string& bytes) {
    Check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // True while a row is ready. A constraint failure ends the statement without a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    last_ = rc;
    // The low byte is the primary code: with extended codes a unique clash is 2067, and 2067 &
    // 0xFF is 19, SQLITE_CONSTRAINT. The caller learns of such a failure through ConstraintFailed;
    // other errors throw.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
  }
  bool ConstraintFailed() const { return (last_ & 0xFF) == SQLITE_CONSTRAINT; }
  int Changes() const { return sqlite3_changes(db_); }

  // Reads the raw bytes with their length, so zero bytes within a picture survive. The copy is
  // needed because SQLite's pointer does not outlast the next step or reset. NULL and an empty
  // value both give an empty string; OptionalText tells them apart.
  std::string Text(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    return data ? std::string(static_cast<const char*>(data),
                              static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::optional<std::string> OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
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
  sqlite3_stmt* stmt_;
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

std::optional<Account> FindBy(SqliteStore::Connection& c, const std::string& sql,
                              const std::string& key) {
  Statement find(c, sql);
  find.Bind(1, key);
  if (!find.Step()) return std::nullopt;
  return ReadAccount(find);
}

// A write transaction. SQLite has one writer at a time: the writers of this process take
// turns on `writers` (SQLite's busy handler would make them sleep and poll, which makes for
// long waits), and BEGIN IMMEDIATE takes the database's write lock at once, so that a writer
// of another process is waited for (busy timeout) instead of failing part-way. Rolled back
// unless committed.
class Transaction {
 public:
  Transaction(SqliteStore::Connection& c, std::mutex& writers) : turn_(writers), c_(c) {
    c_.Exec("BEGIN IMMEDIATE");
  }
  ~Transaction() {
    // Sent without Exec, which can throw and must not do so in a destructor. The lock in turn_ is
    // released after this body, so the next writer starts once the rollback is over.
    if (!done_) sqlite3_exec(c_.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // A COMMIT that throws leaves done_ false, and the destructor then rolls back.
  void Commit() {
    c_.Exec("COMMIT");
    done_ = true;
  }

 private:
  std::lock_guard<std::mutex> turn_;
  SqliteStore::Connection& c_;
  bool done_ = false;
};

// Adds a session for the player and ends its oldest beyond the limit.
std::string AddSession(SqliteStore::Connection& c, const std::string& playFabId, std::int64_t now,
                       std::int64_t lifetimeSeconds) {
  {
    // Leaves room for the session about to be added: with a limit of 10, say, the 9 newest stay
    // and the insert makes 10. Among sessions of the same second the higher rowid counts as newer.
    Statement prune(c,
                    "DELETE FROM sessions WHERE player_id = ?1 AND ticket_digest NOT IN "
                    "(SELECT ticket_digest FROM sessions WHERE player_id = ?1 "
                    "ORDER BY created_at DESC, rowid DESC LIMIT ?2)");
    prune.Bind(1, playFabId).Bind(2, std::int64_t{AccountStore::kMaxSessionsPerPlayer - 1});
    prune.Step();
  }
  const std::string ticket = RandomHex(32);
  Statement insert(c,
                   "INSERT INTO sessions (ticket_digest, player_id, created_at, expires_at) "
                   "VALUES (?1, ?2, ?3, ?4)");
  insert.Bind(1, Sha256Hex(ticket)).Bind(2, playFabId).Bind(3, now).Bind(4, now + lifetimeSeconds);
  insert.Step();
  // With foreign keys on, a player that does not exist fails here. The callers do not commit on an
  // empty ticket, which also undoes the pruning above.
  if (insert.ConstraintFailed()) return {};
  return ticket;
}

AccountStore::AddLoginResult Check(SqliteStore::Connection& c, const std::string& playFabId,
                                   const std::string& username, const std::string& email) {
  auto taken = [&](const char* sql, const std::string& value) {
    Statement find(c, sql);
    find.Bind(1, value);
    return find.Step();
  };
  return JudgeNewLogin(
      FindBy(c, kFindByPlayer, playFabId),
      [&] { return taken("SELECT 1 FROM accounts WHERE username = ?1", username); },
      [&] { return taken("SELECT 1 FROM accounts WHERE email = ?1", email); });
}

}  // namespace

SqliteStore::SqliteStore() = default;
SqliteStore::~SqliteStore() { Close(); }

void SqliteStore::Close() { pool_.Close(); }

std::unique_ptr<SqliteStore::Connection> SqliteStore::Connect(const std::string& target,
                                                              std::string* error) {
  sqlite3* db = nullptr;
  // Each connection is used by one thread at a time, so SQLite's own locking is not needed.
  if (sqlite3_open_v2(target.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open can still hand back a handle, which carries the message and has to be closed;
    // closing a null one does nothing.
    if (error) *error = db ? sqlite3_errmsg(db) : "cannot open the database";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  auto connection = std::make_unique<Connection>(db);
  try {
    // A setting of the connection, not of the file, so it is made here and not once in the schema.
    // Without it AddSession could store a session for an unknown player.
    connection->Exec("PRAGMA foreign_keys = ON");
    if (target != ":memory:") {
      // WAL: readers never wait for the writer, and a commit appends to the log instead of
      // rewriting pages. NORMAL syncs at checkpoints: a power cut may lose the last logins,
      // never the database.
      connection->Exec("PRAGMA journal_mode = WAL");
      connection->Exec("PRAGMA synchronous = NORMAL");
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  return connection;
}

bool SqliteStore::Open(const std::string& path, std::string* error) {
  Close();
  const std::string target = path.empty() ? std::string(":memory:") : path;
  if (!path.empty()) {
    // Create the file owner-only before SQLite opens it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor served just to create the file. The mode given to O_CREAT does not change a
    // file already there, hence the chmod. A failed open is not reported here; Connect tries the
    // same path next.
    if (fd >= 0) ::close(fd);
    ::chmod(path.c_str(), 0600);
  }
  std::unique_ptr<Connection> first = Connect(target, error);
  if (!first) return false;
  try {
    Statement version(*first, "PRAGMA user_version");
    version.Step();
    const std::int64_t have = version.Int(0);
    const std::int64_t want = std::size(kMigrations);
    // A new database has version 0 and runs both steps; one at version 1 runs kMigrations[1] alone
    // and ends at 2. A version above `want` skips the loop, and the database is used as it is.
    for (std::int64_t step = have; step < want; ++step) {
      first->Exec("BEGIN IMMEDIATE");
      first->Exec(kMigrations[step]);
      first->Exec(("PRAGMA user_version = " + std::to_string(step + 1)).c_str());
      first->Exec("COMMIT");
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  // A database in memory lives in its one connection.
  pool_.Start(std::move(first), path.empty() ? 1 : kMaxConnections,
              [this, target](std::string* error) {
                std::unique_ptr<Connection> connection = Connect(target, error);
                if (!connection) *error = "cannot open the accounts database: " + *error;
                return connection;
              });
  return true;
}

DeviceLogin SqliteStore::Login(const std::string& deviceId, bool create, const CreationLimit* limit,
                               std::int64_t lifetimeSeconds) {
  try {
    return LoginInDatabase(deviceId, create, limit, lifetimeSeconds);
  } catch (const std::runtime_error&) {
    // The database cannot be written (a full disk): an account it has still logs in, with its
    // session held in memory. Without one the failure stands.
    std::optional<Account> account;
    {
      // The lease and transaction of LoginInDatabase have ended by now, which matters when the
      // pool holds a single connection. This lease in turn is given back before HoldSession, which
      // needs no database.
      Lease lease = pool_.Take();
      account = FindBy(*lease, kFindByDevice, deviceId);
    }
    if (!account) throw;
    DeviceLogin login;
    login.outcome = DeviceLogin::Outcome::LoggedIn;
    login.ticket = HoldSession(account->playFabId, NowSeconds() + lifetimeSeconds);
    login.account = std::move(*account);
    return login;
  }
}

// Held sessions live in this process alone and end with it. Purge does not touch them: expired
// ones are removed here and in PlayerForTicket.
std::string SqliteStore::HoldSession(const std::string& playFabId, std::int64_t expiresAt) {
  const std::string ticket = RandomHex(32);
  const std::int64_t now = NowSeconds();
  std::lock_guard lock(heldMutex_);
  std::erase_if(heldSessions_, [now](const auto& held) { return held.second.expiresAt <= now; });
  size_t held = 0;
  for (const auto& [digest, session] : heldSessions_) held += session.playerId == playFabId;
  // At the limit one of the player's sessions gives way, the first the loop meets, so the count is
  // back at kMaxSessionsPerPlayer after the insert below.
  if (held >= static_cast<size_t>(kMaxSessionsPerPlayer)) {
    for (auto it = heldSessions_.begin(); it != heldSessions_.end(); ++it)
      if (it->second.playerId == playFabId) {
        heldSessions_.erase(it);
        break;
      }
  }
  heldSessions_[Sha256Hex(ticket)] = HeldSession{playFabId, expiresAt};
  return ticket;
}

DeviceLogin SqliteStore::LoginInDatabase(const std::string& deviceId, bool create,
                                         const CreationLimit* limit, std::int64_t lifetimeSeconds) {
  Lease lease = pool_.Take();
  Connection& c = *lease;
  const std::int64_t now = NowSeconds();
  DeviceLogin login;
  // Opened before the lookup, so that two first logins of one device cannot both find no account
  // and both create one. The early returns below do not commit, so what was written before them is
  // rolled back.
  Transaction transaction(c, writers_);
  std::optional<Account> account = FindBy(c, kFindByDevice, deviceId);
  if (!account) {
    if (!create) return login;
    if (limit) {
      Statement count(c,
                      "SELECT COUNT(*) FROM account_creations WHERE address = ?1 AND "
                      "created_at > ?2");
      count.Bind(1, limit->address).Bind(2, now - limit->windowSeconds);
      count.Step();
      // With 3 allowed per 3600 seconds at time 10000, rows later than 6400 count, and three of
      // them refuse a fourth account.
      if (count.Int(0) >= limit->maxPerWindow) {
        login.outcome = DeviceLogin::Outcome::CreationLimited;
        return login;
      }
      // Committed together with the account, so an attempt that fails later does not use up the
      // allowance.
      Statement note(c, "INSERT INTO account_creations (address, created_at) VALUES (?1, ?2)");
      note.Bind(1, limit->address).Bind(2, now);
      note.Step();
    }
    // A clash of random identifiers is next to impossible; try again if it happens.
    for (int attempt = 0; attempt < 8 && !account; ++attempt) {
      Account fresh;
      fresh.playFabId = UpperHexId();
      fresh.entityId = UpperHexId();
      fresh.deviceId = deviceId;
      fresh.createdAt = now;
      Statement insert(c,
                       "INSERT INTO accounts (player_id, entity_id, device_id, created_at) "
                       "VALUES (?1, ?2, ?3, ?4)");
      insert.Bind(1, fresh.playFabId).Bind(2, fresh.entityId).Bind(3, deviceId).Bind(4, now);
      insert.Step();
      // A constraint failure undoes just this insert, not the transaction, so the loop can go on
      // within it.
      if (!insert.ConstraintFailed()) account = std::move(fresh);
    }
    if (!account) return login;
    login.created = true;
  }
  {
    // `account` was filled before this update, so the login returned carries the time of the
    // previous login, or none for a new account.
    Statement touch(c, "UPDATE accounts SET last_login_at = ?1 WHERE player_id = ?2");
    touch.Bind(1, now).Bind(2, account->playFabId);
    touch.Step();
  }
  login.ticket = AddSession(c, account->playFabId, now, lifetimeSeconds);
  if (login.ticket.empty()) return login;
  transaction.Commit();
  login.outcome = DeviceLogin::Outcome::LoggedIn;
  login.account = std::move(*account);
  return login;
}

std::optional<Account> SqliteStore::FindPlayer(const std::string& playFabId) {
  Lease lease = pool_.Take();
  return FindBy(*lease, kFindByPlayer, playFabId);
}

bool SqliteStore::HasDevice(const std::string& deviceId) {
  Lease lease = pool_.Take();
  Statement find(*lease, "SELECT 1 FROM accounts WHERE device_id = ?1");
  find.Bind(1, deviceId);
  return find.Step();
}

std::string SqliteStore::CreateSession(const std::string& playFabId, std::int64_t lifetimeSeconds) {
  try {
    Lease lease = pool_.Take();
    Transaction transaction(*lease, writers_);
    std::string ticket = AddSession(*lease, playFabId, NowSeconds(), lifetimeSeconds);
    if (!ticket.empty()) transaction.Commit();
    return ticket;
  } catch (const std::runtime_error&) {
    return HoldSession(playFabId, NowSeconds() + lifetimeSeconds);
  }
}

std::optional<std::string> SqliteStore::PlayerForTicket(const std::string& ticket) {
  if (ticket.empty()) return std::nullopt;
  // Held tickets are not in the database, so a match in memory settles the matter, expired or not.
  // The lock is let go before a connection is taken.
  const std::string digest = Sha256Hex(ticket);
  {
    std::lock_guard lock(heldMutex_);
    if (auto held = heldSessions_.find(digest); held != heldSessions_.end()) {
      if (held->second.expiresAt > NowSeconds()) return held->second.playerId;
      heldSessions_.erase(held);
      return std::nullopt;
    }
  }
  Lease lease = pool_.Take();
  Statement find(*lease,
                 "SELECT player_id FROM sessions WHERE ticket_digest = ?1 AND expires_at > ?2");
  find.Bind(1, digest).Bind(2, NowSeconds());
  if (!find.Step()) return std::nullopt;
  return find.Text(0);
}

// An early answer: a name free now can be taken before AddUsernamePassword runs, which therefore
// checks again.
AccountStore::AddLoginResult SqliteStore::CheckUsernamePassword(const std::string& playFabId,
                                                                const std::string& username,
                                                                const std::string& email) {
  Lease lease = pool_.Take();
  return Check(*lease, playFabId, username, email);
}

AccountStore::AddLoginResult SqliteStore::AddUsernamePassword(const std::string& playFabId,
                                                              const std::string& username,
                                                              const std::string& email,
                                                              const std::string& passwordHash) {
  Lease lease = pool_.Take();
  // The check runs inside the write transaction, so no other writer can take the name between it
  // and the update.
  Transaction transaction(*lease, writers_);
  if (const auto check = Check(*lease, playFabId, username, email); check != AddLoginResult::Added)
    return check;
  Statement update(*lease,
                   "UPDATE accounts SET username = ?1, email = ?2, password_hash = ?3 "
                   "WHERE player_id = ?4");
  update.Bind(1, username).Bind(2, email).Bind(3, passwordHash).Bind(4, playFabId);
  update.Step();
  if (update.ConstraintFailed()) return AddLoginResult::UsernameTaken;
  transaction.Commit();
  return AddLoginResult::Added;
}

bool SqliteStore::SetDisplayName(const std::string& playFabId, const std::string& displayName) {
  Lease lease = pool_.Take();
  // A single statement commits by itself, so the lock is enough without a Transaction. The writing
  // methods take the lease before this lock; the reverse order in one of them could leave two
  // threads waiting for each other.
  std::lock_guard turn(writers_);
  Statement update(*lease, "UPDATE accounts SET display_name = ?1 WHERE player_id = ?2");
  update.Bind(1, displayName).Bind(2, playFabId);
  update.Step();
  // An update counts the rows it matches, so setting the name already there still gives true;
  // false means there is no such player.
  return update.Changes() > 0;
}

bool SqliteStore::PutPicture(const std::string& id, const std::string& png,
                             std::int64_t expiresAtMs) {
  Lease lease = pool_.Take();
  std::lock_guard turn(writers_);
  Statement insert(*lease, "INSERT INTO pictures (id, png, expires_at) VALUES (?1, ?2, ?3)");
  insert.Bind(1, id).BindBlob(2, png).Bind(3, expiresAtMs);
  insert.Step();
  // False when the id is in use; the picture stored under it stays.
  return !insert.ConstraintFailed();
}

std::optional<std::string> SqliteStore::GetPicture(const std::string& id) {
  Lease lease = pool_.Take();
  Statement find(*lease, "SELECT png FROM pictures WHERE id = ?1 AND expires_at > ?2");
  find.Bind(1, id).Bind(2, NowMilliseconds());
  if (!find.Step()) return std::nullopt;
  return find.Text(0);
}

// The three deletes commit one by one, so a failure in a later one keeps the work of the earlier
// ones. `<=` is the complement of the `>` in the lookups, so rows go once those no longer see
// them. With a window of 3600 at time 10000, creations up to 6400 are removed, which a limit over
// the same window no longer counts. Pictures are compared in milliseconds, the other two in
// seconds.
void SqliteStore::Purge(std::int64_t creationWindowSeconds) {
  Lease lease = pool_.Take();
  std::lock_guard turn(writers_);
  const std::int64_t now = NowSeconds();
  {
    Statement purge(*lease, "DELETE FROM sessions WHERE expires_at <= ?1");
    purge.Bind(1, now);
    purge.Step();
  }
  {
    Statement purge(*lease, "DELETE FROM pictures WHERE expires_at <= ?1");
    purge.Bind(1, NowMilliseconds());
    purge.Step();
  }
  Statement purge(*lease, "DELETE FROM account_creations WHERE created_at <= ?1");
  purge.Bind(1, now - creationWindowSeconds);
  purge.Step();
}

// Counts stored rows, including expired ones Purge has not removed yet, and leaves out sessions
// held in memory.
std::int64_t SqliteStore::SessionCount() {
  Lease lease = pool_.Take();
  Statement count(*lease, "SELECT COUNT(*) FROM sessions");
  count.Step();
  return count.Int(0);
}

}  // namespace server
