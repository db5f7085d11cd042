// The backend on a data disk that is full: an existing account still logs in and is served,
// a new one is refused plainly, and both work again once space is back.
#include <gtest/gtest.h>

#include <string>

#include "backend_fixture.h"
#include "tests/support/SmallFileSystem.h"

namespace backend_test {
namespace {

class FullDisk : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    settings_.dataDir = disk.Root() + "/data";
    StartBackend();
  }
  void TearDown() override {
    backend_.Stop();
    disk.Free();
    BackendTest::TearDown();
  }
  Reply LoginOf(const std::string& device) {
    return Op("LoginWithAndroidDeviceID",
              R"({"AndroidDeviceId":")" + device + R"(","CreateAccount":true,"TitleId":"1A2B3"})");
  }

  SmallFileSystem disk{2048};
};

TEST_F(FullDisk, AnExistingAccountLogsInAndIsServed) {
  ASSERT_FALSE(Login("kept-device").empty());
  disk.Fill();
  const Reply again = LoginOf("kept-device");
  ASSERT_EQ(again.status, 200) << again.body;
  const std::string ticket = again.Str(again.Data(), "SessionTicket");
  EXPECT_EQ(Op("GetTitleData", "{}", ticket).status, 200);
  EXPECT_EQ(Op("GetAccountInfo", "{}", ticket).status, 200);

  // A new account cannot be kept: it is refused, not handed a ticket that leads nowhere.
  const Reply fresh = LoginOf("new-device");
  EXPECT_NE(fresh.status, 200) << fresh.body;

  disk.Free();
  EXPECT_EQ(Op("GetTitleData", "{}", ticket).status, 200);
  EXPECT_FALSE(Login("new-device").empty());
}

}  // namespace
}  // namespace backend_test
