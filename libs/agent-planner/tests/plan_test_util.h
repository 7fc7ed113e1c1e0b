#pragma once
// Steps in and out as JSON text, for the planners' tables.

#include <optional>
#include <string>
#include <vector>

#include "agent-planner/helpers.h"
#include "agent-planner/workflow_step.h"

namespace agent_planner::testing {

inline std::vector<WorkflowStep> steps_from(const std::string& json) {
  auto doc = jsonio::Doc::parse(json);
  std::vector<jsonio::Node> items;
  if (doc) {
    for (std::size_t i = 0; i < doc->root().size(); ++i) items.push_back(doc->root()[i]);
  }
  return parse_workflow_steps(items);
}

inline std::string to_json(const std::vector<WorkflowStep>& steps) {
  jsonio::Value a = jsonio::Value::array();
  for (auto& v : serialize_workflow_steps(steps)) a.push_back(std::move(v));
  return jsonio::to_text(a);
}

// A context parsed from JSON text; none for a null pointer.
struct Ctx {
  std::optional<jsonio::Value> value;
  explicit Ctx(const char* json) {
    if (json) value = jsonio::Value::parse(json);
  }
  Context get() const { return value ? &*value : nullptr; }
};

}  // namespace agent_planner::testing
