#include "desktop/answer_bytes.h"

#include <random>

namespace desktop {

std::string AnswerByteStore::put(std::string bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::lock_guard hold(mutex_);
  if (next_ == 0) salt_ = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  std::string token;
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

AnswerByteStore& answer_bytes() {
  static auto* store = new AnswerByteStore;  // never destroyed: replies may still arrive at exit
  return *store;
}

std::optional<std::string_view> answer_token_of_path(std::string_view path) {
  if (!path.starts_with(kAnswerPathPrefix)) return std::nullopt;
  std::string_view token = path.substr(kAnswerPathPrefix.size());
  if (token.empty()) return std::nullopt;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return token;
}

}  // namespace desktop
