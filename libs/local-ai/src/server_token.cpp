/*
 * Makes random tokens for the local servers, remembers the latest one for each port under a mutex,
 * and adds it as a bearer header to requests for that port. A token must be remembered before a
 * request is built, or the request goes out without the header.
 */
#include "local-ai/server_token.h"

#include <sys/random.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>

namespace local_ai {
namespace {
struct Tokens {
  std::mutex mutex;
  std::map<std::uint16_t, std::string> by_port;
};
Tokens& tokens() {
  static auto* t = new Tokens;  // never destroyed: a launch may outlive the exit path
  return *t;
}
}  // namespace

std::string new_server_token() {
  unsigned char bytes[32];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from
    // have until all 32 are filled.
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without randomness no secret can be made, and a guessable one would be worse than none.
    if (n < 0) throw std::runtime_error("no random source for the server token");
    have += static_cast<std::size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x4f becomes "4f", and 32 bytes make 64 characters.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void remember_server_token(std::uint16_t port, std::string token) {
  std::lock_guard<std::mutex> hold(tokens().mutex);
  // A server restarted on the same port replaces the earlier token.
  tokens().by_port[port] = std::move(token);
}

std::optional<std::string> server_token(std::uint16_t port) {
  std::lock_guard<std::mutex> hold(tokens().mutex);
  auto it = tokens().by_port.find(port);
  if (it == tokens().by_port.end()) return std::nullopt;
  // A copy, so it stays valid after the lock is released.
  return it->second;
}

void add_server_token(http::Request& request, std::uint16_t port) {
  if (auto t = server_token(port)) request.headers.emplace_back("Authorization", "Bearer " + *t);
}

http::Outcome post_local_json(std::uint16_t port, std::string url, std::string body,
                              std::optional<std::chrono::milliseconds> timeout) {
  http::Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.timeout = timeout;
  r.headers.emplace_back("Content-Type", "application/json");
  add_server_token(r, port);
  return http::Client().send(std::move(r));
}

}  // namespace local_ai
