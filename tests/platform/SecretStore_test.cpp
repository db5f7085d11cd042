/*
 * Runs one set of expectations against two ways of keeping secrets, a private file and the
 * desktop's Secret Service, so that callers can rely on the same behaviour from either. The
 * fixture builds the store its parameter asks for, and the shared tests then reach it only through
 * the store interface. Separate tests cover what belongs to one kind: the mode and leftovers of
 * the file, and the error given when no session bus answers.
 */
#include "platform/secret/SecretStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/SecretServiceBus.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { File, SecretService };

// The same promises from the desktop's Secret Service (a real gnome-keyring-daemon on a bus of
// the test's own) and from the private file used where none answers.
class SecretStoreConformance : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once out of each other's folders; the removal
    // below clears what an earlier process with the same id may have left.
    folder_ = fs::temp_directory_path() / ("tulvor-secrets-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (GetParam() == Kind::File) {
      store_ = platform::MakeFileSecretStore((folder_ / "keys").string());
      return;
    }
    bus_ = std::make_unique<SecretServiceBus>();
    // A fatal failure here skips the test body, so no test dereferences a null store_; TearDown
    // still runs, and resetting an empty pointer does nothing.
    ASSERT_TRUE(bus_->Ok()) << bus_->Why();
    // The factory below is given no bus address, so the test's own bus has to be joined before the
    // store is made.
    bus_->Join();
    std::string why;
    store_ = platform::MakeSecretServiceStore(&why);
    ASSERT_TRUE(store_) << why;
  }
  void TearDown() override {
    // Drops the store while its bus and folder still exist.
    store_.reset();
    fs::remove_all(folder_);
  }

  fs::path folder_;
  // Declared before store_, so it is destroyed after it, since members go in reverse order.
  std::unique_ptr<SecretServiceBus> bus_;
  std::unique_ptr<platform::SecretStore> store_;
};

TEST_P(SecretStoreConformance, KeepsOneSecretPerAccountUntilReplacedOrCleared) {
  std::string error;
  EXPECT_FALSE(store_->Lookup("https://api.openai.com", &error)) << error;
  // A secret with the characters a line format could trip over.
  const std::string awkward = "sk-one\ttwo\\three\nfour";
  ASSERT_TRUE(store_->Store("https://api.openai.com", awkward, &error)) << error;
  ASSERT_TRUE(store_->Store("http://127.0.0.1:8080", "sk-local", &error)) << error;
  // The fallback turns a missing secret into a readable mismatch instead of a read from an empty
  // optional.
  EXPECT_EQ(store_->Lookup("https://api.openai.com", &error).value_or("(none)"), awkward);
  EXPECT_EQ(store_->Lookup("http://127.0.0.1:8080", &error).value_or("(none)"), "sk-local");

  ASSERT_TRUE(store_->Store("https://api.openai.com", "sk-new", &error)) << error;
  EXPECT_EQ(store_->Lookup("https://api.openai.com", &error).value_or("(none)"), "sk-new");

  ASSERT_TRUE(store_->Clear("https://api.openai.com", &error)) << error;
  EXPECT_FALSE(store_->Lookup("https://api.openai.com", &error));
  // Clearing an account that holds nothing counts as success, not as an error.
  EXPECT_TRUE(store_->Clear("https://never.stored", &error)) << error;
  EXPECT_EQ(store_->Lookup("http://127.0.0.1:8080", &error).value_or("(none)"), "sk-local");
}

TEST_P(SecretStoreConformance, SaysWhereItKeepsSecrets) {
  EXPECT_EQ(store_->Where(), GetParam() == Kind::File ? platform::SecretStore::Kind::File
                                                      : platform::SecretStore::Kind::SecretService);
}

INSTANTIATE_TEST_SUITE_P(Stores, SecretStoreConformance,
                         ::testing::Values(Kind::File, Kind::SecretService), [](const auto& info) {
                           // The returned text becomes part of the test's name, where GoogleTest
                           // accepts no spaces or punctuation.
                           return info.param == Kind::File ? "File" : "SecretService";
                         });

TEST(FileSecretStore, WritesAFileOnlyItsOwnerReadsAndLeavesNoTemporaryBehind) {
  const fs::path folder =
      fs::temp_directory_path() / ("tulvor-secret-file-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // A lax umask must not widen the file.
  const mode_t old = ::umask(0);
  auto store = platform::MakeFileSecretStore((folder / "keys").string());
  std::string error;
  ASSERT_TRUE(store->Store("a", "sk-1", &error)) << error;
  ASSERT_TRUE(store->Store("b", "sk-2", &error)) << error;
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat((folder / "keys").c_str(), &st), 0);
  // The mask strips the file type bits from st_mode, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  // Only "keys" may remain; a leftover temporary would make this 2.
  EXPECT_EQ(files, 1u);
  // A second store on the same file reads what the first wrote.
  EXPECT_EQ(platform::MakeFileSecretStore((folder / "keys").string())
                ->Lookup("b", &error)
                .value_or("(none)"),
            "sk-2");
  fs::remove_all(folder);
}

TEST(SecretServiceStore, NoSessionBusIsReportedNotHidden) {
  // A session bus address where no daemon listens, as on a headless box.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tulvor-no-bus", 1);
  std::string why;
  EXPECT_FALSE(platform::MakeSecretServiceStore(&why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
