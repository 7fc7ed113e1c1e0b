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

  // Room for an answer of `size` bytes that its writer covers in full: a buffer the page has
  // read and handed back, when one at least that large is held, so that a frame while playing
  // neither clears nor faults in fresh pages; else a new one. The bytes in it are left over.
  std::string reusable(std::size_t size);
  // An answer the page has read, kept for reusable(); small ones are not worth keeping, and very
  // large ones (far beyond a 4K frame) are not held while nothing may ask for them again.
  void give_back(std::string bytes);
  std::size_t spares() const;

  static constexpr std::size_t kSpares = 3;
  static constexpr std::size_t kSmallestSpare = 64 * 1024;
  static constexpr std::size_t kLargestSpare = 64 * 1024 * 1024;

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> entries_;  // oldest first
  std::deque<std::string> spares_;                           // oldest first
  std::uint64_t next_ = 0;
  std::uint64_t salt_ = 0;
};

// The process-wide store the channel and the URI scheme share.
AnswerByteStore& answer_bytes();

// The scheme path the page fetches a token's bytes from, and the token of such a path.
inline constexpr std::string_view kAnswerPathPrefix = "/.answer/";
std::optional<std::string_view> answer_token_of_path(std::string_view path);

}  // namespace desktop
