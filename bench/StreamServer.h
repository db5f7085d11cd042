#pragma once

// A loopback HTTP server that answers every request with one fixed byte stream: a streamed
// chat completion of N chunks in the OpenAI wire format, one write per event as a service
// sends them, as fast as the socket takes them. It notes when it wrote the last byte, so that a
// benchmark can tell how long after it the answer was on screen. Shared by the streaming
// benchmarks; curl and our client read the very same bytes from it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace bench {

// The answer's pieces: words of about five bytes.
inline std::string ChunkWord(int i) {
  static const char* kWords[] = {"The ",  "answer", " grows", " as",   " it",  " arrives",
                                 ", one", " chunk", " at a",  " time", ".",    " Each",
                                 " part", " is",    " drawn", " anew", " too", ".\n\n"};
  return kWords[static_cast<size_t>(i) % std::size(kWords)];
}

// The SSE body of `chunks` content chunks, framed as the service frames them: a role chunk
// first, a finishing chunk and "[DONE]" last.
inline std::string ChatStreamBody(int chunks) {
  const std::string head =
      R"(data: {"id":"chatcmpl-9xQk2bench7Lh3aP0mZtYw1","object":"chat.completion.chunk",)"
      R"("created":1700000000,"model":"gpt-4o-mini-2024-07-18","system_fingerprint":"fp_0ba0d124f1",)"
      R"("choices":[{"index":0,"delta":)";
  std::string body;
  body.reserve(static_cast<size_t>(chunks) * 260 + 1024);
  body += head + R"({"role":"assistant","content":""},"logprobs":null,"finish_reason":null}]})" +
          "\n\n";
  for (int i = 0; i < chunks; ++i) {
    std::string word = ChunkWord(i);
    std::string escaped;
    for (char c : word) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    body += head + R"({"content":")" + escaped + R"("},"logprobs":null,"finish_reason":null}]})" +
            "\n\n";
  }
  body += head + R"({},"logprobs":null,"finish_reason":"stop"}]})" + "\n\n";
  body += "data: [DONE]\n\n";
  return body;
}

// The answer the body above carries.
inline std::string ChatStreamAnswer(int chunks) {
  std::string answer;
  for (int i = 0; i < chunks; ++i) answer += ChunkWord(i);
  return answer;
}

class StreamServer {
 public:
  // `eventsPerMillisecond` paces the stream (0: as fast as the socket takes it), so that an
  // answer arrives over seconds as from a real service.
  explicit StreamServer(std::string body, int eventsPerMillisecond = 0)
      : body_(std::move(body)), pace_(eventsPerMillisecond) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
      std::abort();
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StreamServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // When the last byte of the latest response went out.
  std::chrono::steady_clock::time_point LastByteAt() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastByteAt_.load()));
  }

 private:
  void Serve() {
    while (!stopping_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      Answer(fd);
      ::close(fd);
    }
  }
  void Answer(int fd) {
    // The request: headers, then as many body bytes as Content-Length says.
    std::string request;
    char buffer[16384];
    size_t headerEnd = std::string::npos;
    size_t needed = 0;
    for (;;) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
      if (headerEnd == std::string::npos) {
        headerEnd = request.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        std::string lower = request.substr(0, headerEnd);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = lower.find("content-length:");
        needed = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
      }
      if (request.size() >= headerEnd + 4 + needed) break;
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
        "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto sendAll = [fd](const char* data, size_t size) {
      size_t sent = 0;
      while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
      }
      return true;
    };
    if (!sendAll(head.data(), head.size())) return;
    auto next = std::chrono::steady_clock::now();
    int inBatch = 0;
    for (size_t at = 0; at < body_.size();) {
      size_t end = body_.find("\n\n", at);
      end = end == std::string::npos ? body_.size() : end + 2;
      if (!sendAll(body_.data() + at, end - at)) return;
      at = end;
      if (pace_ > 0 && ++inBatch == pace_) {
        inBatch = 0;
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
      }
    }
    lastByteAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
    ::shutdown(fd, SHUT_WR);
    // Wait for the peer to close, so that the connection ends as it would with a real service.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }

  std::string body_;
  int pace_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::chrono::steady_clock::rep> lastByteAt_{0};
  std::thread thread_;
};

}  // namespace bench
