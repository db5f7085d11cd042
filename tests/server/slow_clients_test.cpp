// Clients that send slowly, or open connections and send nothing, against the backend: they
// hold a socket each, never the threads that answer, and are let go at their deadline or when
// a newer connection needs their place.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend_fixture.h"

namespace backend_test {
namespace {

using namespace std::chrono_literals;

// A raw connection to the backend, closed when it goes.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(RawConnection&& other) noexcept : fd_(other.fd_), connected_(other.connected_) {
    other.fd_ = -1;
  }
  RawConnection(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Whether the backend has closed its side (or answered), waiting up to `wait`.
  bool ClosedByTheBackend(std::chrono::milliseconds wait = 0ms) {
    pollfd fd{fd_, POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(wait.count())) > 0;
  }
  // What the backend sent before closing, up to `wait`.
  std::string Received(std::chrono::milliseconds wait) {
    std::string out;
    char chunk[512];
    auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      if (left <= 0ms || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return out;
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return out;
      out.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class SlowClients : public BackendTest {
 protected:
  std::string PartialLogin() const {
    return "POST /Client/LoginWithAndroidDeviceID HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(backend_.Port()) + "\r\nContent-Type: application/json\r\n";
  }
  std::vector<RawConnection> Open(int count, bool sendPartialHeaders) {
    std::vector<RawConnection> held;
    for (int i = 0; i < count; ++i) {
      held.emplace_back(backend_.Port());
      EXPECT_TRUE(held.back().Connected());
      if (sendPartialHeaders) held.back().Send(PartialLogin());
    }
    return held;
  }
};

// Many more slow connections than the backend has threads: a login still completes while
// every one of them is held open.
TEST_F(SlowClients, NeverHoldOffALogin) {
  StartBackend();
  std::vector<RawConnection> silent = Open(100, false);
  std::vector<RawConnection> halfway = Open(150, true);
  const std::string ticket = Login();
  ASSERT_FALSE(ticket.empty());
  EXPECT_EQ(Op("GetTitleData", "{}", ticket).status, 200);
  // They were not closed to make room: the login did not wait them out.
  for (auto& c : silent) EXPECT_FALSE(c.ClosedByTheBackend());
  for (auto& c : halfway) EXPECT_FALSE(c.ClosedByTheBackend());
}

// Headers sent a byte at a time are cut off at the header deadline however steadily they
// come, and a connection that sends nothing at all likewise.
TEST_F(SlowClients, AreClosedAtTheHeaderDeadline) {
  settings_.connectionLimits.headerDeadline = 400ms;
  StartBackend();
  RawConnection silent(backend_.Port());
  RawConnection drip(backend_.Port());
  const std::string headers = PartialLogin();
  bool closed = false;
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < headers.size() && !closed; ++i) {
    drip.Send(headers.substr(i, 1));
    closed = drip.ClosedByTheBackend(50ms);
  }
  EXPECT_TRUE(closed || drip.ClosedByTheBackend(2000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(silent.ClosedByTheBackend(2000ms));
  EXPECT_FALSE(Login().empty());
}

// At the cap a new connection takes the place of the one that has waited longest for its
// request; only when every connection is being answered is it refused.
TEST_F(SlowClients, AtTheCapTheLongestWaitingMakeRoom) {
  settings_.connectionLimits.maxPerAddress = 4;
  settings_.connectionLimits.maxConnections = 6;
  StartBackend();
  std::vector<RawConnection> held = Open(4, true);
  EXPECT_FALSE(Login().empty());
  EXPECT_TRUE(held[0].ClosedByTheBackend(2000ms));
  EXPECT_FALSE(held[3].ClosedByTheBackend());
}

TEST_F(SlowClients, WhenEveryConnectionIsAnsweredANewOneIsRefused) {
  settings_.connectionLimits.maxPerAddress = 2;
  settings_.offlineDelay = 300ms;
  StartBackend();
  const std::string body = R"({"model":"tulvor-offline","stream":true,"messages":[{"role":"user",)"
                           R"("content":"Tell me a long story"}]})";
  const std::string request =
      "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend_.Port()) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  std::vector<RawConnection> streams;
  for (int i = 0; i < 2; ++i) {
    streams.emplace_back(backend_.Port());
    streams.back().Send(request);
    // The answer has begun: the connection is being answered.
    EXPECT_NE(streams.back().Received(1000ms).find("200"), std::string::npos);
  }
  RawConnection refused(backend_.Port());
  EXPECT_NE(refused.Received(2000ms).find("503"), std::string::npos);
}

}  // namespace
}  // namespace backend_test
