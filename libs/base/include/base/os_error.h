#pragma once
// The system's error text as every message of the back end quotes it: "{message} (os error {n})".

#include <string>
#include <system_error>

namespace base {

std::string os_error_text(int err);
// A system or generic code reads as above; any other category by its own message.
std::string os_error_text(const std::error_code& ec);

}  // namespace base
