/*
 * Draws random alphanumeric strings from OpenSSL's generator and derives the PKCE challenge from a
 * verifier. A sign-in uses one string as its state and, for Google, a second as its verifier. The
 * verifier stays with the caller, and only its SHA-256 in unpadded base64url goes into the
 * authorization URL. Generator and digest failures are thrown.
 */
#include "oauth/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "base/base64.h"

namespace desktop::oauth {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string random_alphanumeric(std::size_t n) {
  std::string out;
  out.reserve(n);
  std::array<unsigned char, 256> pool{};
  // Starting at the end of the pool makes the first pass fill it before any byte is used.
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
    // The top six bits give 0 to 63: a word starting with byte 0x07 gives 1, which is "B".
    std::uint32_t index = word >> 26;
    // 62 and 63 are thrown away so that every character is equally likely.
    if (index < kAlphabet.size()) out.push_back(kAlphabet[index]);
  }
  OPENSSL_cleanse(pool.data(), pool.size());
  return out;
}

// Returns the 32 raw digest bytes, not hex, so the challenge comes out 43 characters long.
std::string sha256(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md.data(), &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(md.data()), len);
}

std::string base64url_no_pad(std::string_view bytes) {
  return base::base64_encode(bytes, base::Base64Alphabet::UrlUnpadded);
}

std::string code_challenge_s256(std::string_view verifier) {
  return base64url_no_pad(sha256(verifier));
}

}  // namespace desktop::oauth
