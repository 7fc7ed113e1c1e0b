#pragma once
// Identifiers from the interface that become a folder or file name.

#include <optional>
#include <string>
#include <string_view>

namespace media_library {

// One path component: not empty, not "." or "..", no "/", "\\" or NUL. Answers the refusal text
// naming the argument's key.
std::optional<std::string> check_path_component(std::string_view key, std::string_view value);

// A path argument holding a NUL character cannot be handed to the system without changing what
// it names.
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace media_library
