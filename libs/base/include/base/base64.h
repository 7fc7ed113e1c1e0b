#pragma once
// Base64 in both directions: the standard alphabet with "=" padding (RFC 4648 section 4), and
// the URL alphabet without padding (section 5) that sign-in challenges use.

#include <string>
#include <string_view>

namespace base {

enum class Base64Alphabet { Standard, UrlUnpadded };

// Appends the encoding of bytes to out.
void base64_append(std::string& out, std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard);
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard);

// Strict decoding of the standard form: canonical padding required, no white space, no other
// alphabet. Failures: "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}." and "Invalid padding". True with the bytes in out;
// false with the failure in error and out left as it was.
bool base64_decode(std::string_view text, std::string& out, std::string& error);

}  // namespace base
