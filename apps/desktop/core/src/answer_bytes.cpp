/*
 * Keeps byte answers in memory under tokens, each of which can be redeemed once, and a separate
 * list of spare strings whose room can be used again. put stores bytes and returns the token,
 * answer_token_of_path extracts a token from a request path, and take hands the bytes over and
 * forgets them. One mutex guards both lists, and both drop their oldest entry when full.
 */
#include "desktop/answer_bytes.h"

#include <random>

namespace desktop {

std::string AnswerByteStore::put(std::string bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::lock_guard hold(mutex_);
  // The counter is 0 only before the first put, so the salt is drawn once and stays the same for
  // the store's life.
  if (next_ == 0) salt_ = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  std::string token;
  // Each value becomes 16 hex digits, highest first, so a token has 32: the salt, then the
  // counter. The first put ends in 0000000000000001; the rising counter keeps tokens distinct.
  for (std::uint64_t v : {salt_, ++next_})
    for (int shift = 60; shift >= 0; shift -= 4) token += kHex[(v >> shift) & 0xf];
  while (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.emplace_back(token, std::move(bytes));
  return token;
}

std::optional<std::string> AnswerByteStore::take(std::string_view token) {
  std::lock_guard hold(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first != token) continue;
    std::string bytes = std::move(it->second);
    entries_.erase(it);
    return bytes;
  }
  return std::nullopt;
}

std::size_t AnswerByteStore::held() const {
  std::lock_guard hold(mutex_);
  return entries_.size();
}

// The result has the asked size, but its first bytes may be left over from earlier use, so the
// caller must overwrite them. For 1000 bytes and spares with room for 4000 and 2000, neither of
// size 1000, the second is taken.
std::string AnswerByteStore::reusable(std::size_t size) {
  std::string out;
  {
    std::lock_guard hold(mutex_);
    // One of the same size first (a frame while playing), else the smallest whose room holds it:
    // shrinking a string writes nothing, and growing one within its room faults in no fresh pages.
    auto best = spares_.end();
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
      if (it->capacity() < size) continue;
      if (best == spares_.end() || it->capacity() < best->capacity()) best = it;
      if (it->size() == size) break;
    }
    if (best != spares_.end()) {
      out = std::move(*best);
      spares_.erase(best);
    }
  }
  // Done after the lock is released, so that allocating or filling a large string does not hold up
  // other callers.
  out.resize(size);
  return out;
}

void AnswerByteStore::give_back(std::string bytes) {
  if (bytes.size() < kSmallestSpare || bytes.size() > kLargestSpare) return;
  std::lock_guard hold(mutex_);
  while (spares_.size() >= kSpares) spares_.pop_front();
  spares_.push_back(std::move(bytes));
}

std::size_t AnswerByteStore::spares() const {
  std::lock_guard hold(mutex_);
  return spares_.size();
}

AnswerByteStore& answer_bytes() {
  static auto* store = new AnswerByteStore;  // never destroyed: replies may still arrive at exit
  return *store;
}

// The token is a view into the path, so it lasts only as long as the caller's text. Upper-case
// digits are refused because put writes lower-case ones.
std::optional<std::string_view> answer_token_of_path(std::string_view path) {
  if (!path.starts_with(kAnswerPathPrefix)) return std::nullopt;
  std::string_view token = path.substr(kAnswerPathPrefix.size());
  if (token.empty()) return std::nullopt;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return token;
}

}  // namespace desktop
