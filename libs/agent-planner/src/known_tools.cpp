// The tool names a workflow step may carry, as the tool table marks them, in table order.
#include "agent-planner/workflow_step.h"

#include "agent-tools/tool_table.h"

namespace agent_planner {

const std::vector<std::string_view>& known_tools() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& t : agent_tools::tools())
      if (t.has(agent_tools::Known)) out.push_back(t.name);
    return out;
  }();
  return names;
}

bool is_known_tool(std::string_view name) {
  const agent_tools::Tool* t = agent_tools::find_tool(name);
  return t && t->has(agent_tools::Known);
}

}  // namespace agent_planner
