#include "server/backend/GuardedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// Headers longer than this are handed on whole or not: the library refuses them.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr char kRefusal[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

int MillisUntil(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The queue httplib hands accepted sockets to: runs the call at once, on the accept thread,
// and tells the server when the accept loop has ended.
class InlineQueue final : public httplib::TaskQueue {
 public:
  explicit InlineQueue(std::function<void()> onShutdown) : onShutdown_(std::move(onShutdown)) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { onShutdown_(); }

 private:
  std::function<void()> onShutdown_;
};

}  // namespace

struct GuardedHttpServer::Connection {
  int sock = -1;
  std::string address;
  int port = 0;
  // Bytes read and not yet taken, from `taken` on.
  std::string buffer;
  std::size_t taken = 0;
  Clock::time_point deadline;
  // A byte of the request being waited for has arrived.
  bool started = false;
  // Made room for a newer connection: no longer counted, closed by the reader.
  bool evicted = false;
  std::size_t served = 0;

  std::string_view Pending() const { return std::string_view(buffer).substr(taken); }
  void Compact() {
    buffer.erase(0, taken);
    taken = 0;
  }
};

// A request's bytes: first what the reader took in, then the socket, each read bounded by the
// connection's deadline and ended early when the server stops.
class GuardedHttpServer::BufferedStream final : public httplib::Stream {
 public:
  BufferedStream(Connection& connection, int stopFd, int writeTimeoutMs)
      : c_(connection), stopFd_(stopFd), writeTimeoutMs_(writeTimeoutMs) {}

  bool is_readable() const override {
    if (!c_.Pending().empty()) return true;
    pollfd fd{c_.sock, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }
  bool is_writable() const override { return Wait(POLLOUT, writeTimeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    std::string_view pending = c_.Pending();
    if (!pending.empty()) {
      size_t n = std::min(size, pending.size());
      std::copy_n(pending.data(), n, ptr);
      c_.taken += n;
      if (c_.taken == c_.buffer.size()) {
        c_.buffer.clear();
        c_.taken = 0;
      }
      return static_cast<ssize_t>(n);
    }
    if (!Wait(POLLIN, MillisUntil(c_.deadline, Clock::now()))) return -1;
    ssize_t n = ::recv(c_.sock, ptr, size, 0);
    return n < 0 ? -1 : n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      if (!Wait(POLLOUT, writeTimeoutMs_)) return done ? static_cast<ssize_t>(done) : -1;
      ssize_t n = ::send(c_.sock, ptr + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done ? static_cast<ssize_t>(done) : -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.address;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (::getsockname(c_.sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }
  socket_t socket() const override { return c_.sock; }

 private:
  // Whether the socket is ready for `events` within `timeoutMs`; false once the server stops.
  bool Wait(short events, int timeoutMs) const {
    pollfd fds[2] = {{c_.sock, events, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || (fds[1].revents & POLLIN)) return false;
      return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }

  Connection& c_;
  int stopFd_;
  int writeTimeoutMs_;
};

GuardedHttpServer::GuardedHttpServer(ConnectionLimits limits)
    : limits_(limits),
      workers_(
          lock_, limits_.workers ? limits_.workers : std::size_t(CPPHTTPLIB_THREAD_POOL_COUNT),
          kSpareWorkers, limits_.idleWorkerLife, [this] { return !ready_.empty(); },
          [this](std::unique_lock<std::mutex>& lock) { AnswerFirst(lock); }) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  new_task_queue = [this] { return new InlineQueue([this] { Halt(); }); };
  reader_ = std::thread([this] { ReadLoop(); });
  std::lock_guard lock(lock_);
  workers_.StartSpares();
}

GuardedHttpServer::~GuardedHttpServer() {
  Halt();
  if (reader_.joinable()) reader_.join();
  workers_.Join();
  for (auto& c : waiting_) ::close(c->sock);
  for (auto& c : ready_) ::close(c->sock);
  for (int fd : {wakeRead_, wakeWrite_, stopFd_})
    if (fd >= 0) ::close(fd);
}

void GuardedHttpServer::Halt() {
  {
    std::lock_guard lock(lock_);
    if (stopping_) return;
    stopping_ = true;
    workers_.Halt();
  }
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
}

void GuardedHttpServer::WidenBacklog(int backlog) {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, backlog);
}

std::size_t GuardedHttpServer::OpenConnections() const {
  std::lock_guard lock(lock_);
  return open_;
}

void GuardedHttpServer::Wake() {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void GuardedHttpServer::Uncount(const Connection& connection) {
  --open_;
  auto it = perAddress_.find(connection.address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

bool GuardedHttpServer::MakeRoom(const std::string& address) {
  for (int tries = 0; tries < 3; ++tries) {
    auto here = perAddress_.find(address);
    bool addressFull = here != perAddress_.end() && here->second >= limits_.maxPerAddress;
    bool allFull = open_ >= limits_.maxConnections;
    if (!addressFull && !allFull) return true;
    auto oldest = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& c) {
      return !c->evicted && (!addressFull || c->address == address);
    });
    if (oldest == waiting_.end()) return false;
    (*oldest)->evicted = true;
    Uncount(**oldest);
  }
  return false;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  auto connection = std::make_shared<Connection>();
  connection->sock = sock;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      connection->port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      connection->port = ntohs(in6->sin6_port);
    }
    connection->address = text;
  }
  {
    std::lock_guard lock(lock_);
    if (!stopping_ && MakeRoom(connection->address)) {
      ++open_;
      ++perAddress_[connection->address];
      connection->deadline = Clock::now() + limits_.headerDeadline;
      connection->started = true;  // a new connection's first request is due at once
      waiting_.push_back(connection);
      Wake();
      return true;
    }
  }
  [[maybe_unused]] ssize_t n =
      ::send(sock, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(sock);
  return false;
}

bool GuardedHttpServer::Complete(Connection& c) const {
  std::string_view pending = c.Pending();
  std::size_t lf = pending.find("\n\n");
  std::size_t crlf = pending.find("\n\r\n");
  std::size_t end = std::min(lf == std::string_view::npos ? lf : lf + 2,
                             crlf == std::string_view::npos ? crlf : crlf + 3);
  if (end == std::string_view::npos) return pending.size() > kMaxHeaderBytes;
  std::string_view headers = pending.substr(0, end);
  std::size_t length = 0;
  bool expectsContinue = false;
  for (std::size_t at = 0; at < headers.size();) {
    std::size_t next = headers.find('\n', at);
    if (next == std::string_view::npos) next = headers.size();
    std::string_view line = headers.substr(at, next - at);
    at = next + 1;
    if (StartsWithNoCase(line, "content-length:")) {
      std::string_view value = Trim(line.substr(15));
      std::from_chars(value.data(), value.data() + value.size(), length);
    } else if (StartsWithNoCase(line, "expect:")) {
      expectsContinue = true;
    }
  }
  // The worker reads a long body, or one the client sends only once told to go on.
  if (expectsContinue || length > limits_.prereadBodyBytes) return true;
  return pending.size() >= end + length;
}

void GuardedHttpServer::ReadLoop() {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Connection>> polled;
  char chunk[16 * 1024];
  for (;;) {
    fds.clear();
    polled.clear();
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({stopFd_, POLLIN, 0});
    Clock::time_point nearest = Clock::now() + std::chrono::seconds(60);
    {
      std::lock_guard lock(lock_);
      if (stopping_) return;
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if ((*it)->evicted) {
          ::close((*it)->sock);
          it = waiting_.erase(it);
          continue;
        }
        fds.push_back({(*it)->sock, POLLIN, 0});
        polled.push_back(*it);
        nearest = std::min(nearest, (*it)->deadline);
        ++it;
      }
    }
    int n = ::poll(fds.data(), fds.size(), MillisUntil(nearest, Clock::now()));
    if (n < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN)
      while (::read(wakeRead_, chunk, sizeof chunk) > 0) {
      }
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(lock_);
    if (stopping_) return;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      auto& c = polled[i];
      if (c->evicted) continue;
      bool closed = false;
      if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = ::recv(c->sock, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
          if (!c->started) {
            c->started = true;
            c->deadline = now + limits_.headerDeadline;
          }
          c->buffer.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          closed = true;
        }
      }
      if (!closed && Complete(*c)) {
        c->deadline = now + limits_.bodyDeadline;
        waiting_.remove(c);
        ready_.push_back(c);
        // Workers start as requests need them, up to the cap.
        workers_.Offer(ready_.size());
        continue;
      }
      // Past its deadline: a request that did not arrive in time, or a kept-alive
      // connection left idle.
      if (closed || now >= c->deadline) {
        ::close(c->sock);
        Uncount(*c);
        waiting_.remove(c);
      }
    }
  }
}

void GuardedHttpServer::AnswerFirst(std::unique_lock<std::mutex>& lock) {
  std::shared_ptr<Connection> connection = ready_.front();
  ready_.pop_front();
  lock.unlock();
  Answer(connection);
  lock.lock();
}

std::size_t GuardedHttpServer::Workers() const {
  std::lock_guard lock(lock_);
  return workers_.Live();
}

void GuardedHttpServer::Answer(const std::shared_ptr<Connection>& connection) {
  Connection& c = *connection;
  int writeTimeoutMs = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
  BufferedStream stream(c, stopFd_, std::max(writeTimeoutMs, 1));
  bool closeConnection = !is_running() || ++c.served >= keep_alive_max_count_;
  bool connectionClosed = false;
  bool ok = process_request(stream, closeConnection, connectionClosed, nullptr);
  c.Compact();
  std::lock_guard lock(lock_);
  if (!ok || closeConnection || connectionClosed || stopping_) {
    ::close(c.sock);
    Uncount(c);
    return;
  }
  // Kept alive: back to the reader, which waits for the next request (it may be here
  // already, sent before this answer).
  c.started = !c.buffer.empty();
  c.deadline =
      Clock::now() + (c.started ? limits_.headerDeadline
                                : std::chrono::milliseconds(keep_alive_timeout_sec_ * 1000));
  waiting_.push_back(connection);
  Wake();
}

}  // namespace server
