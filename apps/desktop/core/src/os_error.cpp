#include "desktop/os_error.h"

#include "durable-files/file_ops.h"

namespace desktop {

std::string os_error_text(int err) { return durable::error_text(err); }

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace desktop
