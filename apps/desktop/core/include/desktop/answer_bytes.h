#pragma once
// Byte answers on their way to the page. A string reply crosses to the web process as text, so
// raw bytes would have to travel as base64 and be decoded there byte by byte; instead the bytes
// wait here under a token, the reply carries only the token, and the page fetches them through
// the interface's own URI scheme, which hands them over as they are.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace desktop {

class AnswerByteStore {
 public:
  // Held answers beyond this are dropped oldest first: a page that never fetched one (it was
  // closed or reloaded meanwhile) must not keep frames alive for good.
  static constexpr std::size_t kCapacity = 16;

  // The token the page fetches the bytes by: a path segment of hex digits, never reused.
  std::string put(std::string bytes);
  // The bytes once: a second take, an unknown or a dropped token gives nothing.
  std::optional<std::string> take(std::string_view token);
  std::size_t held() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> entries_;  // oldest first
  std::uint64_t next_ = 0;
  std::uint64_t salt_ = 0;
};

// The process-wide store the channel and the URI scheme share.
AnswerByteStore& answer_bytes();

// The scheme path the page fetches a token's bytes from, and the token of such a path.
inline constexpr std::string_view kAnswerPathPrefix = "/.answer/";
std::optional<std::string_view> answer_token_of_path(std::string_view path);

}  // namespace desktop
