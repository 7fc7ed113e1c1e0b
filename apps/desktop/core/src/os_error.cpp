/*
 * Forwards both forms of system error to the base library's text functions.
 */
#include "desktop/os_error.h"

#include "base/os_error.h"

namespace desktop {

std::string os_error_text(int err) { return base::os_error_text(err); }

std::string os_error_text(const std::error_code& ec) { return base::os_error_text(ec); }

}  // namespace desktop
