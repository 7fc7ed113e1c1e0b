#include "oauth/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace desktop::oauth {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string random_alphanumeric(std::size_t n) {
  std::string out;
  out.reserve(n);
  std::array<unsigned char, 256> pool{};
  std::size_t used = pool.size();
  while (out.size() < n) {
    if (used + 4 > pool.size()) {
      if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) {
        throw std::runtime_error("secure random generator failed");
      }
      used = 0;
    }
    std::uint32_t word = static_cast<std::uint32_t>(pool[used]) << 24 |
                         static_cast<std::uint32_t>(pool[used + 1]) << 16 |
                         static_cast<std::uint32_t>(pool[used + 2]) << 8 |
                         static_cast<std::uint32_t>(pool[used + 3]);
    used += 4;
    std::uint32_t index = word >> 26;
    // 62 and 63 are thrown away so that every character is equally likely.
    if (index < kAlphabet.size()) out.push_back(kAlphabet[index]);
  }
  OPENSSL_cleanse(pool.data(), pool.size());
  return out;
}

std::string sha256(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md.data(), &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(md.data()), len);
}

std::string base64url_no_pad(std::string_view bytes) {
  static constexpr std::string_view kB64 =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kB64[v >> 18 & 63]);
    out.push_back(kB64[v >> 12 & 63]);
    out.push_back(kB64[v >> 6 & 63]);
    out.push_back(kB64[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = at(i) << 16;
    out.push_back(kB64[v >> 18 & 63]);
    out.push_back(kB64[v >> 12 & 63]);
  } else if (rest == 2) {
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out.push_back(kB64[v >> 18 & 63]);
    out.push_back(kB64[v >> 12 & 63]);
    out.push_back(kB64[v >> 6 & 63]);
  }
  return out;
}

std::string code_challenge_s256(std::string_view verifier) {
  return base64url_no_pad(sha256(verifier));
}

}  // namespace desktop::oauth
