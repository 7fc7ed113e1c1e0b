#pragma once
// A snapshot of environment variables as raw bytes, so that decisions about the environment are
// pure functions that tests can feed. A variable that exists with an empty value is set.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace desktop {

struct Env {
  std::map<std::string, std::string> vars;

  static Env from_process();
  std::optional<std::string> get(std::string_view name) const;
  bool is_set(std::string_view name) const { return vars.count(std::string(name)) != 0; }
  // The value when it is set and valid UTF-8.
  std::optional<std::string> text(std::string_view name) const;
};

using base::valid_utf8;

}  // namespace desktop
