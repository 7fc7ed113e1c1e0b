#pragma once
// The library's media bytes travel as the shared base64.

#include <string>
#include <string_view>

#include "base/base64.h"
#include "json/value.h"

namespace media_library {

using base::base64_append;
using base::base64_encode;

// The shared strict decoding, its failure as the reader's error text.
inline json::Result<std::string> base64_decode(std::string_view text) {
  std::string out, error;
  if (!base::base64_decode(text, out, error)) return json::Error{std::move(error)};
  return out;
}

}  // namespace media_library
