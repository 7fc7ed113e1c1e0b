/*
 * Looks up a call's name in an index built once, on first use, and dispatches the match.
 */
#include <unordered_map>

#include "desktop/command_table.h"

namespace desktop {

const CommandSpec* find_command(std::string_view name) {
  static const std::unordered_map<std::string_view, const CommandSpec*> index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    // On a duplicate name, emplace keeps the first entry.
    for (const auto& c : command_table()) m.emplace(c.name, &c);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

bool invoke_handler(Call& call) {
  const CommandSpec* spec = find_command(call.name);
  // False means an unknown name, not a failed command.
  if (!spec) return false;
  dispatch(*spec, call);
  return true;
}

}  // namespace desktop
