#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding) in both directions.

#include <string>
#include <string_view>

#include "jsonio/value.h"

namespace media_library {

// Appends the encoding of bytes to out.
void base64_append(std::string& out, std::string_view bytes);
std::string base64_encode(std::string_view bytes);

// Strict decoding: canonical padding required, no white space, no other alphabet. Failures:
// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}." and "Invalid padding".
jsonio::Result<std::string> base64_decode(std::string_view text);

}  // namespace media_library
