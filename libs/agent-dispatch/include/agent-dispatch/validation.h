#pragma once
// Checking a whole workflow before it runs, and one step just before it runs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent-planner/workflow_step.h"
#include "json/json.h"

namespace agent_dispatch {

using agent_planner::WorkflowStep;

struct WorkflowIssue {
  std::size_t stepIndex = 0;
  std::optional<std::string> stepId;
  std::string code;
  std::string message;
};

struct ValidationResult {
  std::vector<WorkflowStep> steps;
  std::vector<WorkflowIssue> issues;
  bool ok = true;
};

// Read from the tool table, in its order: the tools with required parameter keys, the further
// known types, and the tools that need a clip on the timeline.
struct RequiredParams {
  std::string_view tool;
  std::vector<std::string_view> keys;
};
const std::vector<RequiredParams>& required_params();
const std::vector<std::string_view>* required_params_of(std::string_view tool);
extern const std::vector<std::string_view> VALIDATION_EXTRA_TYPES;
extern const std::vector<std::string_view> CLIP_REQUIRED_TOOLS;
bool is_validation_known_type(std::string_view type);

// The strict reader of one workflow element (object, or array in the order id, type,
// parameters, label, dependsOn); signals its fault with json::fail. Nothing is repaired.
WorkflowStep read_strict_workflow_step(json::Node n, json::Ctx c);
// Every element, or "invalid workflow step: {reason}" for the first that does not read.
json::Result<std::vector<WorkflowStep>> read_strict_workflow(json::Node workflow);

ValidationResult validate_workflow(std::vector<WorkflowStep> steps);
// {"issues":[...],"ok":...,"steps":[...]}, every object's keys in byte order.
// size_hint: the expected length of the text, reserved ahead.
std::string serialize_validation_result(const ValidationResult& r, std::size_t size_hint = 0);
// The command body: the reply text, or the reading failure.
json::Result<std::string> agent_validate_workflow(json::Node workflow);

struct EditorReadiness {
  bool has_selection = false;
  std::uint32_t asset_count = 0;
  std::uint32_t audio_asset_count = 0;
  std::uint32_t video_asset_count = 0;
  std::uint32_t timeline_clip_count = 0;
  std::optional<std::string> selected_element_id;
};
EditorReadiness read_editor_readiness(json::Node n, json::Ctx c);

// The refusal message, or none when the step may run. The action type is taken exactly as
// received: no trimming, no alias.
std::optional<std::string> preflight_before_execute(const EditorReadiness& r, std::string_view action_type);
// {"ok":true} or {"message":...,"ok":false}.
std::string serialize_preflight_reply(const std::optional<std::string>& refusal);

}  // namespace agent_dispatch
