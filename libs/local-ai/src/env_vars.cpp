/*
 * Reads the process environment into a map of names and values, and turns such a map back into
 * NAME=value strings.
 */
#include "local-ai/env_vars.h"

#include <string_view>

extern char** environ;

namespace local_ai {

EnvVars process_environment() {
  EnvVars vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    std::size_t eq = kv.find('=');
    // The split is at the first '=', so A=b=c gives A and b=c.
    if (eq == std::string_view::npos) continue;
    vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return vars;
}

std::vector<std::string> env_entries(const EnvVars& env) {
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace local_ai
