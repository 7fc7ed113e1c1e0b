#pragma once
// Where the model files are fetched from: the manifest for other local programs and the model
// installer both name it.

#include <string>

#include "desktop/env.h"

namespace desktop {

inline constexpr const char* kDefaultModelServiceBase = "https://models.vornelo.app";

// MODEL_DISTRIBUTION_API trimmed when that leaves text, else the built-in base.
std::string model_service_base_url(const Env& env);

}  // namespace desktop
