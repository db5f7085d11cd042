// A session ticket is good for its lifetime and no longer, aged here in the accounts database
// itself.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "backend_fixture.h"

namespace backend_test {
namespace {

class SessionExpiry : public BackendTest {
 protected:
  // Moves every session's times `seconds` into the past.
  void Age(long long seconds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir_ / "backend.sqlite").string().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = "UPDATE sessions SET created_at = created_at - " +
                            std::to_string(seconds) + ", expires_at = expires_at - " +
                            std::to_string(seconds);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    EXPECT_GT(sqlite3_changes(db), 0);
    sqlite3_close(db);
  }
};

TEST_F(SessionExpiry, ATicketOlderThanItsLifetimeIsRefused) {
  constexpr long long kLifetime = 24 * 60 * 60;
  StartBackend();
  const std::string ticket = Login("aged-device");
  ASSERT_FALSE(ticket.empty());
  // Ten seconds short of its lifetime it still serves.
  Age(kLifetime - 10);
  EXPECT_EQ(Op("GetTitleData", "{}", ticket).status, 200);
  // Past it, every call that needs a session refuses it.
  Age(11);
  for (const char* operation : {"GetTitleData", "GetAccountInfo", "ExecuteCloudScript"})
    ExpectError(Op(operation, R"({"FunctionName":"getCurrentTime"})", ticket), 401, "Unauthorized",
                "NotAuthenticated", 1074);
  // A new login of the same device gives a ticket that serves.
  const std::string fresh = Login("aged-device");
  EXPECT_NE(fresh, ticket);
  EXPECT_EQ(Op("GetTitleData", "{}", fresh).status, 200);
}

}  // namespace
}  // namespace backend_test
