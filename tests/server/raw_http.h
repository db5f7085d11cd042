#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace backend_test {

// One reply read off a raw connection.
struct RawReply {
  // False when the request could not be sent whole (the peer closed or reset under it).
  bool sent = false;
  int status = 0;
  std::string headers;
  std::string body;
};

// A connection to 127.0.0.1 that writes requests byte for byte, as a client library does,
// and reads each reply only once its request has been sent whole.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Send(const std::string& bytes) {
    size_t at = 0;
    while (fd_ >= 0 && at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return fd_ >= 0;
  }

  // Sends `request` whole, then reads one reply with a Content-Length body.
  RawReply Exchange(const std::string& request) {
    RawReply reply;
    reply.sent = Send(request);
    if (!reply.sent) return reply;
    size_t headerEnd = std::string::npos;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return reply;
    }
    reply.headers = buffer_.substr(0, headerEnd + 2);
    reply.status = std::atoi(reply.headers.c_str() + reply.headers.find(' ') + 1);
    size_t length = 0;
    const size_t at = Lower(reply.headers).find("\r\ncontent-length:");
    if (at != std::string::npos)
      length = std::strtoul(reply.headers.c_str() + at + 17, nullptr, 10);
    while (buffer_.size() < headerEnd + 4 + length) {
      if (!Fill()) break;
    }
    reply.body = buffer_.substr(headerEnd + 4, length);
    buffer_.erase(0, std::min(buffer_.size(), headerEnd + 4 + length));
    return reply;
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

 private:
  bool Fill() {
    char chunk[65536];
    const ssize_t n = fd_ >= 0 ? ::recv(fd_, chunk, sizeof chunk, 0) : -1;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

// `body` in HTTP chunks of the given sizes in turn (the last size repeats), ended by the zero
// chunk.
inline std::string Chunked(const std::string& body, std::initializer_list<size_t> sizes) {
  std::string out;
  size_t at = 0;
  auto size = sizes.begin();
  while (at < body.size()) {
    const size_t n = std::min(*size, body.size() - at);
    char head[32];
    std::snprintf(head, sizeof head, "%zx\r\n", n);
    out += head;
    out.append(body, at, n);
    out += "\r\n";
    at += n;
    if (std::next(size) != sizes.end()) ++size;
  }
  return out + "0\r\n\r\n";
}

}  // namespace backend_test
