/*
 * Serves the one array of tool rows three ways: looked up by name, split into parameter keys, and
 * written as JSON.
 */
#include "agent-tools/tool_table.h"

#include <unordered_map>

#include "json/json.h"

namespace agent_tools {

extern const Tool kToolRows[];
extern const std::size_t kToolRowCount;

std::span<const Tool> tools() { return {kToolRows, kToolRowCount}; }

const Tool* find_tool(std::string_view name) {
  // Built once, on the first call; its keys and pointers refer into the rows, and emplace would
  // keep the first of two equal names.
  static const std::unordered_map<std::string_view, const Tool*> index = [] {
    std::unordered_map<std::string_view, const Tool*> m;
    m.reserve(kToolRowCount);
    for (const Tool& t : tools()) m.emplace(t.name, &t);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::vector<std::string_view> param_keys(const Tool& t) {
  std::vector<std::string_view> keys;
  std::string_view rest = t.params;
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    keys.push_back(rest.substr(0, space));
    // For "a b" this leaves "b", then nothing; two spaces in a row would yield an empty key.
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return keys;
}

std::string tool_table_json() {
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (const Tool& t : tools()) {
    if (t.page.empty()) continue;
    w.open_object().key("name").str(t.name).key("page").str(t.page).close_object();
  }
  w.close_array();
  return out;
}

}  // namespace agent_tools
