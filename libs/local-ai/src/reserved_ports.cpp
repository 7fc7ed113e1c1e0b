#include "local-ai/reserved_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace local_ai {
namespace {
// A program holds its three ports; a process that builds many applications (the tests) keeps
// only the latest ones rather than a descriptor for every port it ever chose.
constexpr std::size_t kMostHeld = 12;

struct Held {
  std::mutex mutex;
  std::map<std::uint16_t, int> sockets;
  std::deque<std::uint16_t> order;  // oldest first
};
Held& held() {
  static auto* h = new Held;  // never destroyed: the sockets live as long as the process
  return *h;
}

// A socket bound to 127.0.0.1:port and the port it got, or -1.
std::pair<int, std::uint16_t> bind_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, 0};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return {-1, 0};
  }
  return {fd, ntohs(addr.sin_port)};
}
}  // namespace

std::uint16_t reserve_loopback_port(std::uint16_t port) {
  auto [fd, bound] = bind_loopback(port);
  if (fd < 0) return 0;
  Held& h = held();
  std::lock_guard<std::mutex> hold(h.mutex);
  auto [it, added] = h.sockets.emplace(bound, fd);
  if (!added) {
    ::close(it->second);
    it->second = fd;
    h.order.erase(std::find(h.order.begin(), h.order.end(), bound));
  }
  h.order.push_back(bound);
  while (h.order.size() > kMostHeld) {
    auto oldest = h.sockets.find(h.order.front());
    ::close(oldest->second);
    h.sockets.erase(oldest);
    h.order.pop_front();
  }
  return bound;
}

std::optional<int> take_reserved_port(std::uint16_t port) {
  {
    std::lock_guard<std::mutex> hold(held().mutex);
    if (auto it = held().sockets.find(port); it != held().sockets.end()) {
      int fd = it->second;
      held().sockets.erase(it);
      auto& order = held().order;
      order.erase(std::find(order.begin(), order.end(), port));
      return fd;
    }
  }
  return std::nullopt;
}

}  // namespace local_ai
