#pragma once
// The environment as the local services pass it on: a map, so that a child's copy can be
// changed by name before it starts.

#include <map>
#include <string>
#include <vector>

namespace local_ai {

using EnvVars = std::map<std::string, std::string>;

// The whole environment as the process has it now.
EnvVars process_environment();

// The "NAME=value" entries a child's start takes.
std::vector<std::string> env_entries(const EnvVars& env);

}  // namespace local_ai
