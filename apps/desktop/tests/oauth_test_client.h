#pragma once
// A tiny HTTP client for the sign-in tests: it plays the browser against the loopback server.
// Also the check of the drawn states and verifiers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oauth_test {

// Whether every character is an ASCII letter or digit.
inline bool alphanumeric(const std::string& s) {
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

struct Reply {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// A connected socket to 127.0.0.1:port, or -1 when nothing listens there.
inline int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{};
  tv.tv_sec = 10;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

inline bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the server closes; none when the connection closed without an answer.
inline std::optional<Reply> read_reply(int fd) {
  std::string all;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  Reply r;
  r.head = all.substr(0, end);
  r.body = all.substr(end + 4);
  if (r.head.size() > 12) r.status = std::stoi(r.head.substr(9, 3));
  return r;
}

// One raw request on a new connection.
inline std::optional<Reply> raw_request(std::uint16_t port, std::string_view request) {
  int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  std::optional<Reply> r;
  if (send_all(fd, request)) r = read_reply(fd);
  ::close(fd);
  return r;
}

inline std::optional<Reply> get(std::uint16_t port, std::string_view target) {
  std::string req = "GET " + std::string(target) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\nAccept: */*\r\n\r\n";
  return raw_request(port, req);
}

inline bool listening(std::uint16_t port) {
  int fd = connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace oauth_test
