#pragma once
// Random state and verifier texts and the PKCE (S256) code challenge of one sign-in attempt.

#include <cstddef>
#include <string>
#include <string_view>

namespace desktop::oauth {

// n characters from A-Z, a-z, 0-9, each equally likely: 32-bit words come from OpenSSL's
// CSPRNG and a word is used only when its top six bits are below 62. Throws
// std::runtime_error when the generator fails (it is never replaced by a weaker one).
std::string random_alphanumeric(std::size_t n);

// The 32 bytes of SHA-256 over the bytes of text.
std::string sha256(std::string_view text);

// RFC 4648 URL-safe base64 with no trailing "=".
std::string base64url_no_pad(std::string_view bytes);

// base64url_no_pad(sha256(verifier)): 43 characters.
std::string code_challenge_s256(std::string_view verifier);

}  // namespace desktop::oauth
