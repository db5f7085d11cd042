// Two `tulvor-backend` instances on one PostgreSQL database behind nginx, as a school or a
// company would run them: a ticket from one opens the other, a picture made by one is served
// by the other, and the account-creation limit is counted for both together, keyed on the
// client address the balancer forwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "support/PostgresCluster.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The key both instances share for their OpenAI-compatible endpoints.
constexpr const char* kApiKey = "balancer-test-key";

#ifndef TULVOR_BACKEND_PATH
#define TULVOR_BACKEND_PATH TULVOR_BINARY_DIR "/server/tulvor-backend"
#endif

// A program run in the background, stopped with SIGTERM when this goes.
class Child {
 public:
  // Starts `args`; its standard output is kept readable, its standard error goes to `log`.
  bool Start(const std::vector<std::string>& args, const std::string& log, std::string* error) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return Fail(error, "no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      return Fail(error, "cannot run " + args[0] + ": " + std::strerror(rc));
    }
    return true;
  }

  // The first line of its standard output, waiting up to `timeout`.
  std::string FirstLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }
  ~Child() { Stop(); }

 private:
  static bool Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  }
  pid_t pid_ = -1;
  int out_ = -1;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class BalancerTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tulvor-balancer-test-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::string error;
    ASSERT_TRUE(cluster_.Start(&error)) << "the PostgreSQL test cluster did not start: " << error;
    ASSERT_TRUE(cluster_.CreateDatabase("tulvor", &error)) << error;

    nginxPort_ = test_support::PostgresCluster::FreePort();
    publicUrl_ = "http://127.0.0.1:" + std::to_string(nginxPort_);
    for (int i = 0; i < 2; ++i) {
      const std::string log = (folder_ / ("backend-" + std::to_string(i) + ".log")).string();
      ASSERT_TRUE(backends_[i].Start(
          {TULVOR_BACKEND_PATH, "--port", "0", "--title-id", "1A2B3", "--database",
           cluster_.Url("tulvor"), "--trusted-proxy", "127.0.0.1", "--public-url", publicUrl_,
           "--database-connections", "4", "--api-key", kApiKey},
          log, &error))
          << error;
      const std::string line = backends_[i].FirstLine(std::chrono::seconds(20));
      ASSERT_EQ(line.rfind("listening on ", 0), 0u)
          << "backend " << i << " did not start: " << Read(log);
      ports_[i] = std::stoi(line.substr(13));
    }
    ASSERT_NO_FATAL_FAILURE(StartNginx());
  }

  void StartNginx() {
    const char* nginx = "/usr/sbin/nginx";
    ASSERT_TRUE(fs::exists(nginx)) << "nginx is not installed (scripts/setup.sh installs it)";
    const fs::path conf = folder_ / "nginx.conf";
    std::ofstream(conf) << (::geteuid() == 0 ? "user root;\n" : "")
                        << "daemon off;\n"
                           "worker_processes 1;\n"
                           "pid "
                        << (folder_ / "nginx.pid").string()
                        << ";\n"
                           "error_log "
                        << (folder_ / "nginx-error.log").string()
                        << " warn;\n"
                           "events { worker_connections 256; }\n"
                           "http {\n"
                           "  access_log off;\n"
                           "  client_body_temp_path "
                        << (folder_ / "body").string()
                        << ";\n"
                           "  proxy_temp_path "
                        << (folder_ / "proxy").string()
                        << ";\n"
                           "  upstream tulvor {\n"
                           "    server 127.0.0.1:"
                        << ports_[0]
                        << ";\n"
                           "    server 127.0.0.1:"
                        << ports_[1]
                        << ";\n"
                           "    keepalive 16;\n"
                           "  }\n"
                           "  server {\n"
                           "    listen 127.0.0.1:"
                        << nginxPort_
                        << ";\n"
                           "    location / {\n"
                           "      proxy_pass http://tulvor;\n"
                           "      proxy_http_version 1.1;\n"
                           "      proxy_set_header Connection \"\";\n"
                           "      proxy_set_header Host $http_host;\n"
                           "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
                           "      proxy_buffering off;\n"
                           "    }\n"
                           "  }\n"
                           "}\n";
    std::string error;
    ASSERT_TRUE(nginx_.Start({nginx, "-p", folder_.string(), "-c", conf.string(), "-e",
                              (folder_ / "nginx-error.log").string()},
                             (folder_ / "nginx.out").string(), &error))
        << error;
    httplib::Client client("127.0.0.1", nginxPort_);
    client.set_connection_timeout(1);
    client.set_read_timeout(1);
    bool up = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!up && std::chrono::steady_clock::now() < until) {
      up = static_cast<bool>(client.Get("/"));
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(up) << "nginx did not start: " << Read(folder_ / "nginx-error.log")
                    << Read(folder_ / "nginx.out");
  }

  void TearDown() override {
    nginx_.Stop();
    for (auto& backend : backends_) backend.Stop();
    cluster_.Stop();
    fs::remove_all(folder_);
  }

  using Reply = backend_test::Reply;

  // A call to instance `instance` directly, or through nginx for -1.
  Reply Call(int instance, const std::string& path, const std::string& body,
             const httplib::Headers& headers = {}) {
    return backend_test::PostJson(instance < 0 ? nginxPort_ : ports_[instance], path, body,
                                  headers);
  }

  Reply Login(int instance, const std::string& device, const httplib::Headers& headers = {}) {
    return Call(instance, "/Client/LoginWithAndroidDeviceID",
                R"({"AndroidDeviceId":")" + device + R"(","CreateAccount":true,"TitleId":"1A2B3"})",
                headers);
  }

  fs::path folder_;
  test_support::PostgresCluster cluster_;
  Child backends_[2];
  Child nginx_;
  int ports_[2] = {0, 0};
  int nginxPort_ = 0;
  std::string publicUrl_;
};

TEST_F(BalancerTest, TwoInstancesServeTheSameUsers) {
  // A ticket from one instance opens the other, whose title data names the public address.
  const Reply login = Login(0, "device-one");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string ticket = login.json["data"]["SessionTicket"].GetString();
  const Reply data = Call(1, "/Client/GetTitleData", "{}", {{"X-Authorization", ticket}});
  ASSERT_EQ(data.status, 200) << data.body;
  EXPECT_EQ(std::string(data.json["data"]["Data"]["llmBaseUrl"].GetString()), publicUrl_);

  // A picture made by one instance is served by the other, under the public address.
  const Reply made =
      Call(0, "/v1/images/generations", R"({"prompt":"a lighthouse","size":"256x256"})",
           {{"Authorization", std::string("Bearer ") + kApiKey}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string url = made.json["data"][0]["url"].GetString();
  ASSERT_EQ(url.rfind(publicUrl_ + "/v1/images/files/img-", 0), 0u) << url;
  const std::string path = url.substr(publicUrl_.size());
  httplib::Client other("127.0.0.1", ports_[1]);
  const auto picture = other.Get(path.c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body.substr(1, 3), "PNG");
  httplib::Client balanced("127.0.0.1", nginxPort_);
  for (int i = 0; i < 2; ++i) {
    const auto again = balanced.Get(path.c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, picture->body) << "through nginx, round " << i;
  }
}

TEST_F(BalancerTest, TheCreationLimitIsSharedAndKeyedOnTheForwardedAddress) {
  // Through nginx the requests alternate between the instances; together they make the
  // limit's 30 accounts for this client, and no more. An X-Forwarded-For the client writes
  // itself does not make it another client.
  for (int i = 0; i < 30; ++i) {
    const Reply login = Login(-1, "pupil-" + std::to_string(i));
    ASSERT_EQ(login.status, 200) << i << ": " << login.body;
  }
  for (int instance = 0; instance < 2; ++instance) {
    const Reply refused =
        Login(-1, "pupil-more-" + std::to_string(instance), {{"X-Forwarded-For", "192.0.2.44"}});
    EXPECT_EQ(refused.status, 429) << refused.body;
  }
  // Another client address, as the balancer forwards it, has a limit of its own: a request
  // straight from the trusted address with its header stands for one.
  const Reply other = Login(0, "other-school", {{"X-Forwarded-For", "198.51.100.20"}});
  EXPECT_EQ(other.status, 200) << other.body;
  // Existing accounts still log in on either instance.
  EXPECT_EQ(Login(1, "pupil-0").status, 200);
}

}  // namespace
