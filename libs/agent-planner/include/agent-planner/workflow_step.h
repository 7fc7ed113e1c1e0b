#pragma once
// One step of an assistant workflow, the set of tool names a step may carry, the lenient reader
// of proposed workflows and the step's JSON form.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace agent_planner {

// A step's parameters: written with their keys in byte order.
using StepParams = json::Value::object_t;

struct WorkflowStep {
  std::string id;
  std::string type;
  StepParams parameters;
  std::optional<std::string> label;
  std::optional<std::vector<std::string>> dependsOn;  // present and empty differs from none
  friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};

// Exact, case-sensitive membership of the 548 tool names.
bool is_known_tool(std::string_view name);
// The names in table order (for tests and tools).
const std::vector<std::string_view>& known_tools();

// Reads a proposed workflow as it comes: fixes up types, ids, parameters and labels and drops
// what cannot be a step. Never fails.
std::vector<WorkflowStep> parse_workflow_steps(const std::vector<json::Node>& items);

// Whether any of the steps is of the type.
bool has_type(const std::vector<WorkflowStep>& steps, std::string_view type);
// A step with a present label and no dependencies.
WorkflowStep make_step(std::string id, std::string type, std::string label, StepParams parameters);

// The label a step without one gets: "_" as blanks, words capitalised ("apply_LUT" gives
// "Apply LUT").
std::string complete_label(std::string_view type);

// The JSON form of each step: keys "dependsOn", "id", "label", "parameters", "type", the last
// two always there.
std::vector<json::Value> serialize_workflow_steps(const std::vector<WorkflowStep>& steps);
// The same form streamed into a writer (one object).
void write_workflow_step(json::Writer& w, const WorkflowStep& step);

}  // namespace agent_planner
