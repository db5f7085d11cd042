// One suite for every accounts store: SQLite (a file in WAL mode) and PostgreSQL (a cluster of
// the test's own). What a backend relies on must hold for both.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "server/backend/PostgresStore.h"
#include "server/backend/SqliteStore.h"
#include "support/PostgresCluster.h"

namespace {

using server::AccountStore;
using server::CreationLimit;
using server::DeviceLogin;

enum class Kind { Sqlite, Postgres };

class StoreConformance : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    folder_ = std::filesystem::temp_directory_path() /
              ("tulvor-store-test-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    if (GetParam() == Kind::Postgres) {
      std::string error;
      ASSERT_TRUE(cluster_.Start(&error)) << "the PostgreSQL test cluster did not start: " << error;
      ASSERT_TRUE(cluster_.CreateDatabase("conformance", &error)) << error;
    }
    store_ = Open();
    ASSERT_TRUE(store_);
  }
  void TearDown() override {
    store_.reset();
    cluster_.Stop();
    std::filesystem::remove_all(folder_);
  }

  // Another store on the same database, as a second instance or a restart would open it.
  std::unique_ptr<AccountStore> Open() {
    std::string error;
    if (GetParam() == Kind::Postgres) {
      auto store = std::make_unique<server::PostgresStore>();
      EXPECT_TRUE(store->Open(cluster_.Url("conformance"), 8, &error)) << error;
      return store;
    }
    auto store = std::make_unique<server::SqliteStore>();
    EXPECT_TRUE(store->Open((folder_ / "backend.sqlite").string(), &error)) << error;
    return store;
  }

  DeviceLogin Login(const std::string& device, bool create = true,
                    const CreationLimit* limit = nullptr) {
    return store_->Login(device, create, limit, 3600);
  }

  std::filesystem::path folder_;
  test_support::PostgresCluster cluster_;
  std::unique_ptr<AccountStore> store_;
};

// A login makes the device's account once, hands out a live ticket each time and keeps the
// time of the login before; a login that may not create finds nothing and makes nothing.
TEST_P(StoreConformance, LoginMakesTheAccountOnceAndHandsOutLiveTickets) {
  const DeviceLogin first = Login("device-a");
  ASSERT_EQ(first.outcome, DeviceLogin::Outcome::LoggedIn);
  EXPECT_TRUE(first.created);
  EXPECT_TRUE(backend_test::Shaped(first.account.playFabId, "HHHHHHHHHHHHHHHH"));
  EXPECT_TRUE(backend_test::Shaped(first.account.entityId, "HHHHHHHHHHHHHHHH"));
  EXPECT_FALSE(first.account.lastLoginAt);
  EXPECT_EQ(store_->PlayerForTicket(first.ticket), first.account.playFabId);

  const DeviceLogin again = Login("device-a", false);
  ASSERT_EQ(again.outcome, DeviceLogin::Outcome::LoggedIn);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.account.playFabId, first.account.playFabId);
  EXPECT_TRUE(again.account.lastLoginAt);
  EXPECT_NE(again.ticket, first.ticket);
  EXPECT_EQ(store_->PlayerForTicket(first.ticket), first.account.playFabId);

  EXPECT_EQ(Login("device-b", false).outcome, DeviceLogin::Outcome::NoAccount);
  EXPECT_FALSE(store_->HasDevice("device-b"));
  EXPECT_TRUE(store_->HasDevice("device-a"));
  EXPECT_FALSE(store_->PlayerForTicket("not-a-ticket"));
  EXPECT_FALSE(store_->PlayerForTicket(""));

  // What one store wrote, another on the same database reads: a restart or a second instance.
  auto other = Open();
  EXPECT_EQ(other->PlayerForTicket(again.ticket), first.account.playFabId);
  const auto found = other->FindPlayer(first.account.playFabId);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->deviceId, "device-a");
}

// A ticket past its lifetime opens nothing; a player keeps its newest sessions only; the purge
// removes the expired ones.
TEST_P(StoreConformance, SessionsExpireArePrunedToTheNewestAndPurged) {
  const DeviceLogin login = Login("device");
  ASSERT_EQ(login.outcome, DeviceLogin::Outcome::LoggedIn);
  const std::string playFabId = login.account.playFabId;
  const std::string expired = store_->CreateSession(playFabId, -1);
  ASSERT_FALSE(expired.empty());
  EXPECT_FALSE(store_->PlayerForTicket(expired));

  std::vector<std::string> tickets;
  for (int i = 0; i < AccountStore::kMaxSessionsPerPlayer + 3; ++i)
    tickets.push_back(store_->CreateSession(playFabId, 3600));
  for (size_t i = 0; i < tickets.size(); ++i) {
    const bool kept = i + AccountStore::kMaxSessionsPerPlayer >= tickets.size();
    EXPECT_EQ(store_->PlayerForTicket(tickets[i]).has_value(), kept) << i;
  }
  EXPECT_EQ(store_->SessionCount(), AccountStore::kMaxSessionsPerPlayer);

  // Another player's expired session goes with the purge; live ones stay.
  const DeviceLogin other = Login("other-device");
  ASSERT_FALSE(store_->CreateSession(other.account.playFabId, -1).empty());
  EXPECT_EQ(store_->SessionCount(), AccountStore::kMaxSessionsPerPlayer + 2);
  store_->Purge(3600);
  EXPECT_EQ(store_->SessionCount(), AccountStore::kMaxSessionsPerPlayer + 1);
  EXPECT_EQ(store_->PlayerForTicket(other.ticket), other.account.playFabId);
}

// The creation limit counts new accounts per address only; a refused login makes nothing;
// the purge forgets counts older than the window.
TEST_P(StoreConformance, CreationLimitCountsNewAccountsPerAddressAndForgets) {
  CreationLimit school{"192.0.2.7", 3, 3600};
  CreationLimit home{"198.51.100.1", 3, 3600};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Login("pupil-" + std::to_string(i), true, &school).outcome,
              DeviceLogin::Outcome::LoggedIn);
  EXPECT_EQ(Login("pupil-3", true, &school).outcome, DeviceLogin::Outcome::CreationLimited);
  EXPECT_FALSE(store_->HasDevice("pupil-3"));
  // Existing accounts still log in from the same address, and do not count.
  EXPECT_EQ(Login("pupil-0", true, &school).outcome, DeviceLogin::Outcome::LoggedIn);
  EXPECT_EQ(Login("parent", true, &home).outcome, DeviceLogin::Outcome::LoggedIn);

  // A second instance counts the same creations.
  auto other = Open();
  EXPECT_EQ(other->Login("pupil-4", true, &school, 3600).outcome,
            DeviceLogin::Outcome::CreationLimited);

  // Counts within the window stay; older ones are forgotten.
  store_->Purge(3600);
  EXPECT_EQ(Login("pupil-5", true, &school).outcome, DeviceLogin::Outcome::CreationLimited);
  store_->Purge(-1);
  EXPECT_EQ(Login("pupil-6", true, &school).outcome, DeviceLogin::Outcome::LoggedIn);
}

// Many logins at once: one device gets one account, and an address gets exactly its limit.
TEST_P(StoreConformance, ConcurrentLoginsMakeOneAccountAndKeepTheLimit) {
  auto second = Open();
  constexpr int kThreads = 12;
  std::vector<DeviceLogin> same(kThreads);
  std::vector<DeviceLogin> limited(kThreads);
  const CreationLimit limit{"203.0.113.9", 5, 3600};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      AccountStore& store = i % 2 ? *second : *store_;
      same[i] = store.Login("shared-device", true, nullptr, 3600);
      limited[i] = store.Login("crowd-" + std::to_string(i), true, &limit, 3600);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> players;
  int created = 0;
  int live = 0;
  int admitted = 0;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(same[i].outcome, DeviceLogin::Outcome::LoggedIn) << i;
    players.insert(same[i].account.playFabId);
    created += same[i].created;
    live += store_->PlayerForTicket(same[i].ticket) == same[i].account.playFabId;
    admitted += limited[i].outcome == DeviceLogin::Outcome::LoggedIn;
  }
  EXPECT_EQ(players.size(), 1u);
  EXPECT_EQ(created, 1);
  // The newest sessions stay, however the logins interleaved.
  EXPECT_EQ(live, AccountStore::kMaxSessionsPerPlayer);
  EXPECT_EQ(admitted, 5);
}

// A user name and an e-mail address belong to one account each, whatever their case.
TEST_P(StoreConformance, UserNamesAndAddressesAreUniqueWhateverTheirCase) {
  using Result = AccountStore::AddLoginResult;
  const std::string alice = Login("alice-phone").account.playFabId;
  const std::string bob = Login("bob-phone").account.playFabId;
  EXPECT_EQ(store_->CheckUsernamePassword(alice, "alice", "alice@example.org"), Result::Added);
  EXPECT_EQ(store_->AddUsernamePassword(alice, "alice", "alice@example.org", "hash-a"),
            Result::Added);
  EXPECT_EQ(store_->AddUsernamePassword(alice, "alice2", "a2@example.org", "hash"),
            Result::AlreadyHasUsername);
  EXPECT_EQ(store_->CheckUsernamePassword(bob, "ALICE", "bob@example.org"), Result::UsernameTaken);
  EXPECT_EQ(store_->AddUsernamePassword(bob, "ALICE", "bob@example.org", "hash"),
            Result::UsernameTaken);
  EXPECT_EQ(store_->AddUsernamePassword(bob, "bob", "Alice@Example.org", "hash"),
            Result::EmailTaken);
  EXPECT_EQ(store_->AddUsernamePassword("0000000000000000", "carol", "c@example.org", "hash"),
            Result::NoAccount);
  EXPECT_EQ(store_->AddUsernamePassword(bob, "bob", "bob@example.org", "hash-b"), Result::Added);

  EXPECT_TRUE(store_->SetDisplayName(alice, "Alice A."));
  EXPECT_FALSE(store_->SetDisplayName("0000000000000000", "Nobody"));
  const auto found = store_->FindPlayer(alice);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->username, "alice");
  EXPECT_EQ(found->email, "alice@example.org");
  EXPECT_EQ(found->displayName, "Alice A.");
  EXPECT_FALSE(store_->FindPlayer("0000000000000000"));
}

// Pictures come back byte for byte until they expire; the purge removes expired ones.
TEST_P(StoreConformance, PicturesAreKeptByteForByteUntilTheyExpire) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; i < 3000; ++i) png += static_cast<char>(i * 7);
  const std::int64_t now = server::NowMilliseconds();
  ASSERT_TRUE(store_->PutPicture("img-live", png, now + 60000));
  ASSERT_TRUE(store_->PutPicture("img-old", png, now - 1));
  EXPECT_FALSE(store_->PutPicture("img-live", "other", now + 60000));
  EXPECT_EQ(store_->GetPicture("img-live"), png);
  EXPECT_FALSE(store_->GetPicture("img-old"));
  EXPECT_FALSE(store_->GetPicture("img-none"));
  auto other = Open();
  EXPECT_EQ(other->GetPicture("img-live"), png);
  store_->Purge(3600);
  EXPECT_EQ(store_->GetPicture("img-live"), png);
  // A purged id can be taken again.
  EXPECT_TRUE(store_->PutPicture("img-old", "again", now + 60000));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreConformance, testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
                         });

// A database of the first version (accounts and sessions only) is brought up to date on open,
// keeping its accounts and tickets.
TEST(SqliteStore, BringsAnOlderDatabaseUpToDate) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("tulvor-store-migrate-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "backend.sqlite").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE accounts (player_id TEXT PRIMARY KEY, entity_id TEXT NOT "
                         "NULL UNIQUE, device_id TEXT UNIQUE, username TEXT UNIQUE COLLATE "
                         "NOCASE, email TEXT UNIQUE COLLATE NOCASE, password_hash TEXT, "
                         "display_name TEXT, created_at INTEGER NOT NULL, last_login_at INTEGER);"
                         "CREATE TABLE sessions (ticket_digest TEXT PRIMARY KEY, player_id TEXT "
                         "NOT NULL REFERENCES accounts(player_id) ON DELETE CASCADE, created_at "
                         "INTEGER NOT NULL, expires_at INTEGER NOT NULL);"
                         "INSERT INTO accounts (player_id, entity_id, device_id, created_at) "
                         "VALUES ('00000000000000AA', '00000000000000BB', 'old-device', 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  server::SqliteStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, &error)) << error;
  const DeviceLogin login = store.Login("old-device", false, nullptr, 3600);
  ASSERT_EQ(login.outcome, DeviceLogin::Outcome::LoggedIn);
  EXPECT_EQ(login.account.playFabId, "00000000000000AA");
  const CreationLimit limit{"192.0.2.1", 1, 3600};
  EXPECT_EQ(store.Login("new-device", true, &limit, 3600).outcome, DeviceLogin::Outcome::LoggedIn);
  EXPECT_TRUE(store.PutPicture("img-x", "png", server::NowMilliseconds() + 1000));
  store.Close();
  std::filesystem::remove_all(folder);
}

}  // namespace
