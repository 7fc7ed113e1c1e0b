/*
 * Gives the model service's base address: MODEL_DISTRIBUTION_API without outer white space, or the
 * built-in one when that is unset, blank or not UTF-8.
 */
#include "desktop/model_service.h"

#include "base/text.h"

namespace desktop {

std::string model_service_base_url(const Env& env) {
  if (auto v = env.text("MODEL_DISTRIBUTION_API")) {
    std::string_view s = base::trim_white_space(*v);
    if (!s.empty()) return std::string(s);
  }
  return kDefaultModelServiceBase;
}

}  // namespace desktop
