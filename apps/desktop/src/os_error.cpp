/*
 * Turns an errno value or error_code into text, such as 2 into "No such file or directory (os
 * error 2)".
 */
#include "desktop/os_error.h"

#include <cstring>

namespace desktop {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace desktop
