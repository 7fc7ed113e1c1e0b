#pragma once
// Steps in and out as JSON text, for the planners' tables.

#include <optional>
#include <string>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner::testing {

inline std::vector<WorkflowStep> steps_from(const std::string& json) {
  auto doc = json::Doc::parse(json);
  std::vector<json::Node> items;
  if (doc) {
    for (std::size_t i = 0; i < doc->root().size(); ++i) items.push_back(doc->root()[i]);
  }
  return parse_workflow_steps(items);
}

inline std::string to_json(const std::vector<WorkflowStep>& steps) {
  json::Value a = json::Value::array();
  for (auto& v : serialize_workflow_steps(steps)) a.push_back(std::move(v));
  return json::to_text(a);
}

// A context parsed from JSON text; none for a null pointer.
struct Ctx {
  std::optional<json::Value> value;
  explicit Ctx(const char* json) {
    if (json) value = json::Value::parse(json);
  }
  Context get() const { return value ? &*value : nullptr; }
};

}  // namespace agent_planner::testing
