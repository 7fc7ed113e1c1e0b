#pragma once
// The system's error text as every message of the back end quotes it: "{message} (os error {n})".

#include <string>
#include <system_error>

namespace desktop {

std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace desktop
