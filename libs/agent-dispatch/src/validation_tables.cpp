/*
 * Derives the lookups used by parameter validation from the shared tool table, so a row's marks
 * decide which checks apply to it. One list pairs tools with their required keys, and a name index
 * built from it answers single queries. The known-type test instead asks the tool table directly
 * and accepts a row with either mark.
 */
#include "agent-dispatch/validation.h"

#include <unordered_map>

#include "agent-tools/tool_table.h"

namespace agent_dispatch {

namespace {
// The names of the rows with every bit of `marks`, in table order.
std::vector<std::string_view> names_marked(std::uint8_t marks) {
  std::vector<std::string_view> out;
  for (const auto& t : agent_tools::tools())
    if ((t.marks & marks) == marks) out.push_back(t.name);
  return out;
}
}  // namespace

const std::vector<RequiredParams>& required_params() {
  static const std::vector<RequiredParams> table = [] {
    std::vector<RequiredParams> out;
    for (const auto& t : agent_tools::tools())
      if (t.has(agent_tools::Params)) out.push_back({t.name, agent_tools::param_keys(t)});
    return out;
  }();
  return table;
}

const std::vector<std::string_view> VALIDATION_EXTRA_TYPES = names_marked(agent_tools::Checked);
const std::vector<std::string_view> CLIP_REQUIRED_TOOLS = names_marked(agent_tools::NeedsClip);

const std::vector<std::string_view>* required_params_of(std::string_view tool) {
  static const std::unordered_map<std::string_view, const std::vector<std::string_view>*> index = [] {
    std::unordered_map<std::string_view, const std::vector<std::string_view>*> m;
    // The map holds addresses of key vectors inside the static table, so that table must never be
    // rebuilt or resized.
    for (const auto& r : required_params()) m.emplace(r.tool, &r.keys);
    return m;
  }();
  auto it = index.find(tool);
  return it == index.end() ? nullptr : it->second;
}

bool is_validation_known_type(std::string_view type) {
  const agent_tools::Tool* t = agent_tools::find_tool(type);
  return t && (t->has(agent_tools::Checked) || t->has(agent_tools::Params));
}

}  // namespace agent_dispatch
