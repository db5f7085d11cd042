/*
 * Keeps accounts, sessions, pictures and creation counts in a PostgreSQL database through libpq.
 * Open has to come first: it brings the schema up to date on one connection and starts the pool
 * with it. After that a method takes a checked connection from the pool, runs named prepared
 * statements on it and lets it go with its lease. Writes that must hold together run in a
 * Transaction, which rolls back on an early return or an exception. Failed statements become
 * exceptions, and a unique clash has a type of its own so that Login can run again and other
 * methods can turn it into a result.
 */
#include "server/backend/PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "server/backend/Secrets.h"

namespace server {
namespace {

// Each step brings a database of the version before it up to date; the version reached is
// the row of schema_version.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  player_id     TEXT PRIMARY KEY,
  entity_id     TEXT NOT NULL UNIQUE,
  device_id     TEXT UNIQUE,
  username      TEXT,
  email         TEXT,
  password_hash TEXT,
  display_name  TEXT,
  created_at    BIGINT NOT NULL,
  last_login_at BIGINT
);
CREATE UNIQUE INDEX accounts_by_username ON accounts (lower(username));
CREATE UNIQUE INDEX accounts_by_email ON accounts (lower(email));
CREATE TABLE sessions (
  id            BIGSERIAL PRIMARY KEY,
  ticket_digest TEXT NOT NULL UNIQUE,
  player_id     TEXT NOT NULL REFERENCES accounts(player_id) ON DELETE CASCADE,
  created_at    BIGINT NOT NULL,
  expires_at    BIGINT NOT NULL
);
CREATE INDEX sessions_by_player ON sessions (player_id, created_at);
CREATE INDEX sessions_by_expiry ON sessions (expires_at);
CREATE TABLE account_creations (
  address    TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX account_creations_by_address ON account_creations (address, created_at);
CREATE INDEX account_creations_by_time ON account_creations (created_at);
CREATE TABLE pictures (
  id         TEXT PRIMARY KEY,
  png        BYTEA NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX pictures_by_expiry ON pictures (expires_at);
)sql",
};

// Taken while the schema is brought up to date, so that instances starting together do it
// once.
constexpr const char* kSchemaLock = "SELECT pg_advisory_lock(726300126)";
// The schema lock belongs to the session, not to a transaction, so no commit releases it. It has
// to be released by hand before the connection enters the pool, or other instances would wait in
// Open for as long as that connection lives.
constexpr const char* kSchemaUnlock = "SELECT pg_advisory_unlock(726300126)";

constexpr const char* kUniqueViolation = "23505";

// The statements, by name; each connection prepares one the first time it runs it.
struct Sql {
  const char* name;
  const char* text;
};
// The order matters: ReadAccount reads these columns by position, 0 to 7, so a change here needs
// the same change there. The password hash is left out and so never reaches an Account.
#define TULVOR_ACCOUNT_COLUMNS \
  "player_id, entity_id, device_id, username, email, display_name, created_at, last_login_at"
constexpr Sql kFindByDevice{"find_by_device",
                            "SELECT " TULVOR_ACCOUNT_COLUMNS " FROM accounts WHERE device_id = $1"};
constexpr Sql kFindByPlayer{"find_by_player",
                            "SELECT " TULVOR_ACCOUNT_COLUMNS " FROM accounts WHERE player_id = $1"};
#undef TULVOR_ACCOUNT_COLUMNS
constexpr Sql kHasDevice{"has_device", "SELECT 1 FROM accounts WHERE device_id = $1"};
// Held until the transaction ends, by commit or rollback, so it needs no unlock. Two addresses
// with the same hash merely wait for each other.
constexpr Sql kLockAddress{"lock_address", "SELECT pg_advisory_xact_lock(hashtext($1))"};
constexpr Sql kCountCreations{
    "count_creations",
    "SELECT COUNT(*) FROM account_creations WHERE address = $1 AND created_at > $2"};
constexpr Sql kNoteCreation{"note_creation",
                            "INSERT INTO account_creations (address, created_at) VALUES ($1, $2)"};
constexpr Sql kInsertAccount{"insert_account",
                             "INSERT INTO accounts (player_id, entity_id, device_id, created_at) "
                             "VALUES ($1, $2, $3, $4)"};
constexpr Sql kTouch{"touch", "UPDATE accounts SET last_login_at = $1 WHERE player_id = $2"};
// Keeps the $2 newest sessions of a player. Times are whole seconds, so the id settles ties: with
// $2 = 2 and ids 1, 2 and 3 all made at 100, ids 3 and 2 stay and 1 goes.
constexpr Sql kPrune{"prune",
                     "DELETE FROM sessions WHERE player_id = $1 AND id NOT IN "
                     "(SELECT id FROM sessions WHERE player_id = $1 "
                     "ORDER BY created_at DESC, id DESC LIMIT $2)"};
constexpr Sql kInsertSession{"insert_session",
                             "INSERT INTO sessions (ticket_digest, player_id, created_at, "
                             "expires_at) VALUES ($1, $2, $3, $4)"};
constexpr Sql kTicket{
    "ticket", "SELECT player_id FROM sessions WHERE ticket_digest = $1 AND expires_at > $2"};
// Compares in the same lowercase form as the unique index, so "Ana" and "ANA" clash both here and
// on writing. Accounts without a username hold NULL, which clashes with nothing.
constexpr Sql kUsernameTaken{"username_taken",
                             "SELECT 1 FROM accounts WHERE lower(username) = lower($1)"};
constexpr Sql kEmailTaken{"email_taken", "SELECT 1 FROM accounts WHERE lower(email) = lower($1)"};
constexpr Sql kSetLogin{"set_login",
                        "UPDATE accounts SET username = $1, email = $2, password_hash = $3 "
                        "WHERE player_id = $4"};
constexpr Sql kSetDisplayName{"set_display_name",
                              "UPDATE accounts SET display_name = $1 WHERE player_id = $2"};
// An id already present is left as it is and counts as zero changed rows instead of raising a
// unique clash; PutPicture reports that as false.
constexpr Sql kPutPicture{"put_picture",
                          "INSERT INTO pictures (id, png, expires_at) VALUES ($1, $2, $3) "
                          "ON CONFLICT (id) DO NOTHING"};
constexpr Sql kGetPicture{"get_picture",
                          "SELECT png FROM pictures WHERE id = $1 AND expires_at > $2"};
constexpr Sql kPurgeSessions{"purge_sessions", "DELETE FROM sessions WHERE expires_at <= $1"};
constexpr Sql kPurgePictures{"purge_pictures", "DELETE FROM pictures WHERE expires_at <= $1"};
constexpr Sql kPurgeCreations{"purge_creations",
                              "DELETE FROM account_creations WHERE created_at <= $1"};
constexpr Sql kSessionCount{"session_count", "SELECT COUNT(*) FROM sessions"};

// A clash with a UNIQUE constraint; the transaction it happened in is lost.
struct UniqueViolation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One query result, cleared when this goes.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  // The source is emptied so that the result is cleared once; PQclear accepts the null left
  // behind.
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Rows() const { return PQntuples(result_); }
  bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  // Copies by length, not up to a zero byte, so picture bytes survive whole. A NULL column reads
  // as an empty string; use OptionalText where the difference matters.
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<size_t>(PQgetlength(result_, row, column)));
  }
  std::optional<std::string> OptionalText(int row, int column) const {
    if (IsNull(row, column)) return std::nullopt;
    return Text(row, column);
  }
  // Parses decimal text, so it fits results fetched in text format only, not those run with
  // binaryResult. NULL reads as 0.
  std::int64_t Int(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }
  // Rows touched by an INSERT, UPDATE or DELETE. An UPDATE counts each row it matched, even when
  // the new value equals the old.
  int Changes() const { return std::atoi(PQcmdTuples(result_)); }
  PGresult* Get() const { return result_; }

 private:
  PGresult* result_;
};

// One value of a query: text, or bytes sent as they are.
struct Param {
  Param(std::string text) : value(std::move(text)) {}  // NOLINT: a value converts implicitly
  Param(const char* text) : value(text) {}             // NOLINT
  Param(std::int64_t number) : value(std::to_string(number)) {}  // NOLINT
  // Marks the value as binary, so that the server takes the bytes as they are, zero bytes
  // included, instead of parsing them as text.
  static Param Bytes(const std::string& bytes) {
    Param param(bytes);
    param.binary = true;
    return param;
  }
  std::string value;
  bool binary = false;
};

Account ReadAccount(const Result& row) {
  Account account;
  account.playFabId = row.Text(0, 0);
  account.entityId = row.Text(0, 1);
  account.deviceId = row.Text(0, 2);
  account.username = row.OptionalText(0, 3);
  account.email = row.OptionalText(0, 4);
  account.displayName = row.OptionalText(0, 5);
  account.createdAt = row.Int(0, 6);
  // Checked for NULL first, since Int would turn an account that has never logged in into one last
  // seen at time 0.
  if (!row.IsNull(0, 7)) account.lastLoginAt = row.Int(0, 7);
  return account;
}

}  // namespace

// One server connection with the statements it has prepared.
class PostgresStore::Connection {
 public:
  explicit Connection(PGconn* conn) : conn_(conn) {}
  ~Connection() { PQfinish(conn_); }

  // Runs a statement of several commands and no parameters.
  void Exec(const char* sql) {
    // PQexec accepts several commands in one string, which a prepared statement does not; the
    // migrations depend on this.
    Result result(PQexec(conn_, sql));
    CheckResult(result, sql);
  }

  // Runs a prepared statement; `binaryResult` returns the columns as raw bytes.
  Result Run(const Sql& sql, std::initializer_list<Param> params, bool binaryResult = false) {
    if (!prepared_.count(sql.name)) {
      // No parameter types are given, so the server infers them from the statement; this is how a
      // number sent as the text "1700" fits a BIGINT column.
      Result prepared(
          PQprepare(conn_, sql.name, sql.text, static_cast<int>(params.size()), nullptr));
      CheckResult(prepared, sql.name);
      // Recorded only after the check, so a failed preparation is tried again next time. Prepared
      // statements outlive a rollback, so the entry stays right if the surrounding transaction is
      // lost.
      prepared_.insert(sql.name);
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& param : params) {
      // Points into params, which lives until the call is over. libpq ignores the length of a text
      // value and reads up to the terminating zero that data() provides; the length counts for
      // binary values.
      values.push_back(param.value.data());
      lengths.push_back(static_cast<int>(param.value.size()));
      formats.push_back(param.binary ? 1 : 0);
    }
    Result result(PQexecPrepared(conn_, sql.name, static_cast<int>(params.size()), values.data(),
                                 lengths.data(), formats.data(), binaryResult ? 1 : 0));
    CheckResult(result, sql.name);
    return result;
  }

  // Whether the connection is still good; a broken one is opened again, its statements to be
  // prepared anew.
  bool Healthy() {
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) return true;
    if (PQstatus(conn_) == CONNECTION_OK) {
      // Left inside a transaction by an error the rollback could not end.
      PQclear(PQexec(conn_, "ROLLBACK"));
      if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return true;
    }
    // Closes the session and opens a new one with the same parameters. The new session knows none
    // of the old prepared statements, so keeping the names would make later executions fail.
    PQreset(conn_);
    prepared_.clear();
    return PQstatus(conn_) == CONNECTION_OK;
  }

 private:
  void CheckResult(const Result& result, const char* what) {
    const ExecStatusType status = PQresultStatus(result.Get());
    // Commands without rows end in the first status, queries in the second. A null result, as when
    // memory runs out, counts as a fatal error in libpq and so ends in the throw below.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char* state = PQresultErrorField(result.Get(), PG_DIAG_SQLSTATE);
    std::string message = std::string("postgresql ") + what + ": " + PQerrorMessage(conn_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    if (state && std::strcmp(state, kUniqueViolation) == 0) throw UniqueViolation(message);
    throw std::runtime_error(message);
  }

  PGconn* conn_;
  std::set<std::string> prepared_;
};

namespace {

// A transaction, rolled back unless committed.
class Transaction {
 public:
  // If BEGIN throws, the object was never built, so its destructor does not run and no ROLLBACK is
  // sent.
  explicit Transaction(PostgresStore::Connection& c) : c_(c) { c_.Exec("BEGIN"); }
  ~Transaction() {
    if (done_) return;
    try {
      c_.Exec("ROLLBACK");
    } catch (const std::exception&) {
      // The connection is checked before its next use.
    }
  }
  void Commit() {
    c_.Exec("COMMIT");
    // Set only after COMMIT succeeded; if that throws, the destructor still tries to roll back.
    done_ = true;
  }

 private:
  PostgresStore::Connection& c_;
  bool done_ = false;
};

std::optional<Account> FindBy(PostgresStore::Connection& c, const Sql& sql,
                              const std::string& key) {
  const Result row = c.Run(sql, {key});
  if (row.Rows() == 0) return std::nullopt;
  return ReadAccount(row);
}

// Expects to run inside the caller's transaction, so that pruning old sessions and adding the new
// one succeed or fail together. Times and lifetime are in seconds.
std::string AddSession(PostgresStore::Connection& c, const std::string& playFabId, std::int64_t now,
                       std::int64_t lifetimeSeconds) {
  // One fewer than the maximum is kept, leaving room for the session inserted next.
  c.Run(kPrune, {playFabId, std::int64_t{AccountStore::kMaxSessionsPerPlayer - 1}});
  const std::string ticket = RandomHex(32);
  // Only the digest is stored, so the ticket itself exists nowhere but in the return value and
  // cannot be read back from the database.
  c.Run(kInsertSession, {Sha256Hex(ticket), playFabId, now, now + lifetimeSeconds});
  return ticket;
}

AccountStore::AddLoginResult Check(PostgresStore::Connection& c, const std::string& playFabId,
                                   const std::string& username, const std::string& email) {
  // The two lookups are passed as functions, so each query runs only if JudgeNewLogin asks for it.
  return JudgeNewLogin(
      FindBy(c, kFindByPlayer, playFabId),
      [&] { return c.Run(kUsernameTaken, {username}).Rows() > 0; },
      [&] { return c.Run(kEmailTaken, {email}).Rows() > 0; });
}

}  // namespace

namespace {

PGconn* Connect(const std::string& url, std::string* error) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. A failed connection
    // object still has to be finished.
    std::string message = conn ? PQerrorMessage(conn) : "out of memory";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (error) *error = "cannot connect to the database: " + message;
    PQfinish(conn);
    return nullptr;
  }
  // Notices (such as "relation already exists, skipping") are not for the log.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return conn;
}

}  // namespace

PostgresStore::PostgresStore() = default;
PostgresStore::~PostgresStore() { Close(); }

void PostgresStore::Close() { pool_.Close(); }

bool PostgresStore::Open(const std::string& url, int poolSize, std::string* error) {
  Close();
  PGconn* conn = Connect(url, error);
  if (!conn) return false;
  auto first = std::make_unique<Connection>(conn);
  try {
    // Taken before the version is read: an instance that waited here then sees the version the
    // other one reached and skips the steps already done.
    first->Exec(kSchemaLock);
    try {
      first->Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      const Result have = [&] {
        static constexpr Sql kVersion{"schema_version", "SELECT version FROM schema_version"};
        return first->Run(kVersion, {});
      }();
      // A new database has no row and starts at 0, which is also the index of the first step to
      // run.
      std::int64_t version = have.Rows() > 0 ? have.Int(0, 0) : 0;
      const std::int64_t want = std::size(kMigrations);
      // Each step and its version row commit together, so a failure leaves the database at the
      // last complete version and the next Open resumes there. From version 0 with one step,
      // kMigrations[0] runs, 1 is stored and the loop ends. A version above the known steps is
      // left alone.
      for (; version < want; ++version) {
        Transaction transaction(*first);
        first->Exec(kMigrations[version]);
        first->Exec("DELETE FROM schema_version");
        first->Exec(
            ("INSERT INTO schema_version VALUES (" + std::to_string(version + 1) + ")").c_str());
        transaction.Commit();
      }
    } catch (...) {
      // The failed step's Transaction has already rolled back while the exception unwound; inside
      // an aborted transaction PostgreSQL would refuse this statement.
      first->Exec(kSchemaUnlock);
      throw;
    }
    first->Exec(kSchemaUnlock);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  // The connection that ran the migrations becomes the pool's first. The size is at least 1 even
  // if the setting is zero or negative, and the function holds its own copy of the address because
  // it outlives this call.
  pool_.Start(std::move(first), static_cast<size_t>(std::max(1, poolSize)),
              [url](std::string* error) -> std::unique_ptr<Connection> {
                PGconn* conn = Connect(url, error);
                if (!conn) return nullptr;
                return std::make_unique<Connection>(conn);
              });
  return true;
}

PostgresStore::Lease PostgresStore::Take() {
  Lease lease = pool_.Take();
  // The throw also ends the lease, so a connection that could not be restored is not lost to the
  // pool.
  if (!(*lease).Healthy()) throw std::runtime_error("the database connection is lost");
  return lease;
}

// Finds or creates the device's account and opens a session, all in one transaction. A null limit
// means no cap on creations and no record of them.
DeviceLogin PostgresStore::Login(const std::string& deviceId, bool create,
                                 const CreationLimit* limit, std::int64_t lifetimeSeconds) {
  // Taken outside the loop, so the attempts share one connection, and the transaction in the try
  // block ends before the next attempt begins.
  Lease lease = Take();
  Connection& c = *lease;
  // Another instance may make the same device's account at the same moment, or a random
  // identifier may clash: the transaction is lost then and is run again.
  for (int attempt = 0;; ++attempt) {
    try {
      const std::int64_t now = NowSeconds();
      DeviceLogin login;
      Transaction transaction(c);
      std::optional<Account> account = FindBy(c, kFindByDevice, deviceId);
      if (!account) {
        // An unknown device that may not be created gets a login without account or ticket; the
        // uncommitted transaction rolls back.
        if (!create) return login;
        if (limit) {
          // One creation at a time per address, across every instance.
          c.Run(kLockAddress, {limit->address});
          // Runs after the lock, so it sees the creations committed by whoever held it before.
          // With a window of 3600 and now at 10000, rows later than 6400 count. With a maximum of
          // 3, a request that finds 2 goes on and one that finds 3 is refused.
          const Result count = c.Run(kCountCreations, {limit->address, now - limit->windowSeconds});
          if (count.Int(0, 0) >= limit->maxPerWindow) {
            login.outcome = DeviceLogin::Outcome::CreationLimited;
            return login;
          }
          // Part of the same transaction as the account, so an attempt lost to a clash leaves no
          // count behind.
          c.Run(kNoteCreation, {limit->address, now});
        }
        Account fresh;
        fresh.playFabId = UpperHexId();
        fresh.entityId = UpperHexId();
        fresh.deviceId = deviceId;
        fresh.createdAt = now;
        c.Run(kInsertAccount, {fresh.playFabId, fresh.entityId, deviceId, now});
        account = std::move(fresh);
        login.created = true;
      }
      c.Run(kTouch, {now, account->playFabId});
      login.ticket = AddSession(c, account->playFabId, now, lifetimeSeconds);
      transaction.Commit();
      login.outcome = DeviceLogin::Outcome::LoggedIn;
      login.account = std::move(*account);
      return login;
    } catch (const UniqueViolation&) {
      // Attempts run from 0 to 4, so the fifth clash in a row is passed on to the caller. After a
      // clash over the same device, the next attempt normally finds the other instance's account
      // and logs into it.
      if (attempt >= 4) throw;
    }
  }
}

std::optional<Account> PostgresStore::FindPlayer(const std::string& playFabId) {
  Lease lease = Take();
  return FindBy(*lease, kFindByPlayer, playFabId);
}

bool PostgresStore::HasDevice(const std::string& deviceId) {
  Lease lease = Take();
  return (*lease).Run(kHasDevice, {deviceId}).Rows() > 0;
}

// Returns an empty ticket when the insert hits a unique clash; other database errors are thrown.
std::string PostgresStore::CreateSession(const std::string& playFabId,
                                         std::int64_t lifetimeSeconds) {
  Lease lease = Take();
  try {
    Transaction transaction(*lease);
    std::string ticket = AddSession(*lease, playFabId, NowSeconds(), lifetimeSeconds);
    transaction.Commit();
    return ticket;
  } catch (const UniqueViolation&) {
    return {};
  }
}

std::optional<std::string> PostgresStore::PlayerForTicket(const std::string& ticket) {
  if (ticket.empty()) return std::nullopt;
  Lease lease = Take();
  // The ticket is hashed the same way as in AddSession, as only digests can be matched. A session
  // counts as expired in the very second of expires_at, just as the purge sees it.
  const Result row = (*lease).Run(kTicket, {Sha256Hex(ticket), NowSeconds()});
  if (row.Rows() == 0) return std::nullopt;
  return row.Text(0, 0);
}

AccountStore::AddLoginResult PostgresStore::CheckUsernamePassword(const std::string& playFabId,
                                                                  const std::string& username,
                                                                  const std::string& email) {
  // The answer holds only for this moment, since nothing is locked; AddUsernamePassword checks
  // again when it writes.
  Lease lease = Take();
  return Check(*lease, playFabId, username, email);
}

AccountStore::AddLoginResult PostgresStore::AddUsernamePassword(const std::string& playFabId,
                                                                const std::string& username,
                                                                const std::string& email,
                                                                const std::string& passwordHash) {
  Lease lease = Take();
  try {
    Transaction transaction(*lease);
    if (const auto check = Check(*lease, playFabId, username, email);
        check != AddLoginResult::Added)
      return check;
    (*lease).Run(kSetLogin, {username, email, passwordHash, playFabId});
    transaction.Commit();
    return AddLoginResult::Added;
  } catch (const UniqueViolation& clash) {
    // Another instance took the name or the address between the check and the write.
    return std::string(clash.what()).find("email") != std::string::npos
               ? AddLoginResult::EmailTaken
               : AddLoginResult::UsernameTaken;
  }
}

bool PostgresStore::SetDisplayName(const std::string& playFabId, const std::string& displayName) {
  Lease lease = Take();
  // False when no account has this id.
  return (*lease).Run(kSetDisplayName, {displayName, playFabId}).Changes() > 0;
}

bool PostgresStore::PutPicture(const std::string& id, const std::string& png,
                               std::int64_t expiresAtMs) {
  Lease lease = Take();
  return (*lease).Run(kPutPicture, {id, Param::Bytes(png), expiresAtMs}).Changes() > 0;
}

std::optional<std::string> PostgresStore::GetPicture(const std::string& id) {
  Lease lease = Take();
  // Asks for the raw bytes; in text format the column would arrive in an escaped form. Picture
  // expiry is in milliseconds, unlike the seconds of sessions.
  const Result row = (*lease).Run(kGetPicture, {id, NowMilliseconds()}, true);
  if (row.Rows() == 0) return std::nullopt;
  return row.Text(0, 0);
}

// The three deletes commit separately, so a failure in a later one keeps the earlier ones. The
// window should be no shorter than the one Login counts over, or creations that still count would
// be removed.
void PostgresStore::Purge(std::int64_t creationWindowSeconds) {
  Lease lease = Take();
  (*lease).Run(kPurgeSessions, {NowSeconds()});
  (*lease).Run(kPurgePictures, {NowMilliseconds()});
  (*lease).Run(kPurgeCreations, {NowSeconds() - creationWindowSeconds});
}

std::int64_t PostgresStore::SessionCount() {
  Lease lease = Take();
  // Includes expired sessions that have not been purged yet.
  return (*lease).Run(kSessionCount, {}).Int(0, 0);
}

}  // namespace server
