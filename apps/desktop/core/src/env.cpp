/*
 * Takes a snapshot of the process environment and looks names up in it; later changes to the
 * environment do not show.
 */
#include "desktop/env.h"

#include <unistd.h>

extern char** environ;

namespace desktop {

Env Env::from_process() {
  Env e;
  // Splits at the first equals sign: "A=b=c" gives "A" and "b=c".
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    e.vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return e;
}

std::optional<std::string> Env::get(std::string_view name) const {
  auto it = vars.find(std::string(name));
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

// A value that is not valid UTF-8 counts as unset; get returns its raw bytes.
std::optional<std::string> Env::text(std::string_view name) const {
  auto v = get(name);
  if (v && !valid_utf8(*v)) return std::nullopt;
  return v;
}


}  // namespace desktop
