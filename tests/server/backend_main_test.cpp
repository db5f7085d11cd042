/*
 * Runs the built backend program as a child process and checks what it prints, what it serves over
 * HTTP and the status it exits with. A Program object spawns the child and holds its process id
 * and the read end of its output pipe. The serving tests ask for port 0, so they must read the
 * announced port from the first line before a client can connect. They then end the child with
 * SIGTERM through Wait, while the flag tests let it exit by itself.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kProgram = std::string(TULVOR_BINARY_DIR) + "/server/tulvor-backend";

// The standalone program, started with `args`, its standard output on a pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The path becomes argv[0]. It is inserted before the pointers below are taken, because
    // inserting moves the strings.
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number on failure; the id is then reset so that the destructor
    // neither signals nor waits for anything.
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    // The parent also gives up its copy of the write end here; while it stayed open, reading would
    // not reach end of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  // A test that stops at a failed ASSERT still ends and reaps its child here. After Wait the id is
  // -1 and only the pipe is left to close.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Standard output up to its first line end (or its end), waiting at most 10 s.
  std::string FirstLine() {
    std::string line;
    char c;
    // Reading one byte at a time leaves whatever follows the line end in the pipe, so a second
    // call returns the second line.
    while (line.find('\n') == std::string::npos) {
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  // Sends `signal` (when not 0) and returns the exit status, or -1 when it did not exit normally.
  int Wait(int signal = 0) {
    if (signal) ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The id may be reused by the system once the child is reaped, so the destructor must not
    // signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class BackendProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << kProgram << " is not built";
    dataDir_ = std::filesystem::temp_directory_path() /
               ("tulvor-backend-main-" + std::to_string(::getpid()));
  }
  void TearDown() override { std::filesystem::remove_all(dataDir_); }
  std::filesystem::path dataDir_;
};

TEST_F(BackendProgram, AnnouncesItsPortServesAndExitsCleanlyOnSigterm) {
  Program program(
      {"--port", "0", "--data-dir", dataDir_.string(), "--version", "8", "--model", "m1"});
  const std::string line = program.FirstLine();
  const std::string prefix = "listening on ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  ASSERT_EQ(line.back(), '\n') << line;
  // For "listening on 43210\n" the size is 19 and the prefix 13, so 19 - 13 - 1 = 5 characters
  // remain: the digits without the line end.
  const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  ASSERT_FALSE(number.empty());
  ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << line;
  const int port = std::stoi(number);

  httplib::Client client("127.0.0.1", port);
  const auto login = client.Post(
      "/Client/LoginWithAndroidDeviceID",
      R"({"AndroidDeviceId":"d","CreateAccount":true,"TitleId":"7A1C3"})", "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  EXPECT_TRUE(std::filesystem::exists(dataDir_ / "backend.sqlite"));
  // Death by an unhandled SIGTERM would give -1, so 0 shows that the program caught the signal and
  // shut down itself.
  EXPECT_EQ(program.Wait(SIGTERM), 0);
}

TEST_F(BackendProgram, HelpVersionAndBadFlags) {
  EXPECT_EQ(Program({"--help"}).Wait(), 0);
  // Alone, --version prints the program's version; with a value it sets the title data's.
  Program version({"--version", "--port", "0"});
  EXPECT_EQ(version.FirstLine().rfind("tulvor-backend (Tulvor AI) ", 0), 0u);
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(Program({"--colour", "blue"}).Wait(), 2);
  EXPECT_EQ(Program({"--port"}).Wait(), 2);
  EXPECT_EQ(Program({"--port", "99999"}).Wait(), 2);
}

// Without --api-key the program makes a key and prints it as the second line: the
// OpenAI-compatible calls need it.
TEST_F(BackendProgram, MakesAndPrintsTheKeyItsOpenAIEndpointsRequire) {
  Program program({"--port", "0", "--data-dir", dataDir_.string()});
  const std::string first = program.FirstLine();
  ASSERT_EQ(first.rfind("listening on ", 0), 0u) << first;
  const int port = std::stoi(first.substr(13));
  const std::string second = program.FirstLine();
  ASSERT_EQ(second.rfind("api key ", 0), 0u) << second;
  // The prefix "api key " takes 8 characters and the line end 1, hence the 9: a line of 41
  // characters holds a key of 32.
  const std::string key = second.substr(8, second.size() - 9);
  EXPECT_GE(key.size(), 32u);

  httplib::Client client("127.0.0.1", port);
  auto without = client.Get("/v1/models");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->status, 401);
  auto with = client.Get("/v1/models", {{"Authorization", "Bearer " + key}});
  ASSERT_TRUE(with);
  EXPECT_EQ(with->status, 200);
  EXPECT_EQ(program.Wait(SIGTERM), 0);
}

}  // namespace
