#pragma once
// Bytes that must become JSON text whatever they hold (paths, names from the system).

#include <string>
#include <string_view>

namespace jsonio {

// bytes as UTF-8 text: each maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace jsonio
