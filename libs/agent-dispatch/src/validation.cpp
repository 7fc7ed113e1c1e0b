/*
 * Checks agent workflows before they run and decides whether an action can start on an empty
 * timeline. A workflow passes through two stages: a strict read that fails outright on JSON of the
 * wrong shape, then a validation that gathers issues across the steps and prunes their
 * dependencies. The reply carries both the issues and the steps. The preflight check is separate
 * and needs only the editor's readiness counts and the tool table.
 */
#include "agent-dispatch/validation.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

#include "agent-tools/tool_table.h"
#include "base/text.h"
#include "json/fields.h"

namespace agent_dispatch {
namespace {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

using WS = WorkflowStep;
constexpr Field<WS> kStep[] = {
    {"id", P::Required, S<&WS::id>},
    {"type", P::Required, S<&WS::type>},
    // Present means an object: null is refused like any other kind.
    {"parameters", P::Defaulted,
     [](WS& r, Node n, Ctx c) {
       if (n.kind() != json::Kind::Object) json::fail_type(n, c, "a map");
       // The copy is a temporary, so its map is moved out within this same statement, before the
       // temporary is destroyed.
       r.parameters = std::move(n.copy().get_ref<json::Value::object_t&>());
     }},
    {"label", P::Optional, S<&WS::label>},
    {"dependsOn", P::Optional, [](WS& r, Node n, Ctx c) { r.dependsOn = json::read_list(n, c, json::read_string); }},
};
constexpr json::Record<WS> kStepRecord{"WorkflowStep", kStep};

using ER = EditorReadiness;
// Only the selected element's id may be left out; the selection flag and the counts must be there.
constexpr Field<ER> kReadiness[] = {
    {"has_selection", P::Required, B<&ER::has_selection>},
    {"asset_count", P::Required, U32<&ER::asset_count>},
    {"audio_asset_count", P::Required, U32<&ER::audio_asset_count>},
    {"video_asset_count", P::Required, U32<&ER::video_asset_count>},
    {"timeline_clip_count", P::Required, U32<&ER::timeline_clip_count>},
    {"selected_element_id", P::Optional, S<&ER::selected_element_id>},
};
constexpr json::Record<ER> kReadinessRecord{"EditorReadiness", kReadiness};

// The pieces joined into one text, allocated once.
std::string cat(std::initializer_list<std::string_view> pieces) {
  // Views of temporaries, such as a std::to_string result, are fine as pieces because they live
  // until the caller's full expression ends.
  std::size_t n = 0;
  for (auto p : pieces) n += p.size();
  std::string out;
  out.reserve(n);
  for (auto p : pieces) out.append(p);
  return out;
}

void add(ValidationResult& r, std::size_t index, std::optional<std::string> id, std::string_view code,
         std::string message) {
  r.issues.push_back(WorkflowIssue{index, std::move(id), std::string(code), std::move(message)});
}

}  // namespace

WorkflowStep read_strict_workflow_step(Node n, Ctx c) { return json::read_record(n, c, kStepRecord); }

// One step that does not fit the record fails the whole read, and the error gains the prefix
// "invalid workflow step: ". An empty array reads as an empty workflow.
json::Result<std::vector<WorkflowStep>> read_strict_workflow(Node workflow) {
  auto r = json::read(workflow, Ctx{json::Profile::Args, json::Mode::Direct}, [](Node n, Ctx c) {
    if (n.kind() != json::Kind::Array) json::fail_type(n, c, "a sequence");
    std::vector<WorkflowStep> steps;
    steps.reserve(n.size());
    for (std::size_t i = 0; i < n.size(); ++i) steps.push_back(read_strict_workflow_step(n[i], c));
    return steps;
  });
  if (!r) return json::Error{"invalid workflow step: " + r.error()};
  return r;
}

ValidationResult validate_workflow(std::vector<WorkflowStep> steps) {
  ValidationResult r;
  // The keys are views into the ids held by steps, so steps must not be resized, nor its ids
  // changed, while this map is in use.
  std::unordered_map<std::string_view, std::size_t> latest;  // id as received -> latest position
  latest.reserve(steps.size());
  std::vector<std::string_view> blank_ids;  // ids without content: never duplicates, still ids
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const WorkflowStep& s = steps[i];
    if (base::trim_white_space(s.id).empty()) {
      blank_ids.push_back(s.id);
      // The issue carries no step id, which the reply writes as null; the index alone locates the
      // step. Later issues of the same step still carry the blank id as received.
      add(r, i, std::nullopt, "missing_id", "Step " + std::to_string(i) + " is missing a non-empty id");
    } else {
      // Ids are compared untrimmed, so "a" and "a " are different steps.
      auto [it, fresh] = latest.try_emplace(s.id, i);
      if (!fresh) {
        add(r, i, s.id, "duplicate_id",
            cat({"Duplicate step id \"", s.id, "\" (also used at index ", std::to_string(it->second), ")"}));
        // Each duplicate is reported against the one just before it: with "a" at 0, 2 and 5, step
        // 2 names index 0 and step 5 names index 2.
        it->second = i;
      }
    }
    // Trimmed for the lookups and messages only; the returned step keeps its type as it was
    // received.
    std::string_view type = base::trim_white_space(s.type);
    if (type.empty()) {
      add(r, i, s.id, "missing_type", cat({"Step \"", s.id, "\" is missing a non-empty type"}));
    } else if (!is_validation_known_type(type)) {
      add(r, i, s.id, "unknown_type", cat({"Unknown action type \"", type, "\""}));
    }
    if (const auto* keys = required_params_of(type)) {
      for (std::string_view key : *keys) {
        // Presence is enough: a key whose value is null or an empty string counts as given.
        if (s.parameters.find(key) != s.parameters.end()) continue;
        add(r, i, s.id, "missing_param",
            cat({"Step \"", s.id, "\" (", type, ") is missing required parameter \"", key, "\""}));
      }
    }
  }
  // Dependencies on ids that no step carries are dropped without an issue.
  auto is_step_id = [&](const std::string& d) {
    return latest.count(d) != 0 || std::find(blank_ids.begin(), blank_ids.end(), d) != blank_ids.end();
  };
  // A second pass, because a step may depend on one that comes later and the ids are complete only
  // now.
  for (auto& s : steps) {
    if (!s.dependsOn) continue;
    auto& deps = *s.dependsOn;
    // Matching is exact, spaces included. A list that loses its last entry stays as an empty list
    // rather than becoming absent.
    deps.erase(std::remove_if(deps.begin(), deps.end(), [&](const std::string& d) { return !is_step_id(d); }),
               deps.end());
  }
  // Pruned dependencies raise no issue, so they leave the result ok.
  r.ok = r.issues.empty();
  r.steps = std::move(steps);
  return r;
}

std::string serialize_validation_result(const ValidationResult& r, std::size_t size_hint) {
  std::string out;
  // An estimate only, as the text can still grow: a hint of 2000 with three issues reserves 2384
  // bytes.
  out.reserve(size_hint + r.issues.size() * 128);
  json::Writer w(out);
  // Keys are written by hand in alphabetical order, at the top level and within each issue; a new
  // key has to be placed to keep it.
  w.open_object().key("issues").open_array();
  for (const auto& i : r.issues) {
    w.open_object().key("code").str(i.code).key("message").str(i.message).key("stepId");
    if (i.stepId) {
      w.str(*i.stepId);
    } else {
      w.null();
    }
    w.key("stepIndex").u64(i.stepIndex).close_object();
  }
  w.close_array().key("ok").boolean(r.ok).key("steps").open_array();
  for (const auto& s : r.steps) agent_planner::write_workflow_step(w, s);
  w.close_array().close_object();
  return out;
}

// Only a workflow that cannot be read gives an error here. One that breaks the validation rules
// still gives a normal reply, with ok false and its issues.
json::Result<std::string> agent_validate_workflow(Node workflow) {
  auto steps = read_strict_workflow(workflow);
  if (!steps) return json::Error{steps.error()};
  // The reply holds the steps again: the argument's length is a good first size.
  std::size_t hint = workflow.from_doc() ? workflow.end() - workflow.begin() : 0;
  return serialize_validation_result(validate_workflow(std::move(steps).value()), hint);
}

EditorReadiness read_editor_readiness(Node n, Ctx c) { return json::read_record(n, c, kReadinessRecord); }

std::optional<std::string> preflight_before_execute(const EditorReadiness& r, std::string_view action_type) {
  // Any clip on the timeline lets the action through without a table lookup.
  if (r.timeline_clip_count != 0) return std::nullopt;
  // The name is looked up as given, so an alias is judged by the NeedsClip flag of its own row. A
  // name the table lacks is not refused here.
  const agent_tools::Tool* tool = agent_tools::find_tool(action_type);
  if (!tool || !tool->has(agent_tools::NeedsClip)) return std::nullopt;
  return "Can\u2019t run \u201c" + std::string(action_type) + "\u201d \u2014 add a clip to the timeline first.";
}

// The message key appears only with a refusal; otherwise the reply is just {"ok":true}.
std::string serialize_preflight_reply(const std::optional<std::string>& refusal) {
  std::string out;
  json::Writer w(out);
  w.open_object();
  if (refusal) w.key("message").str(*refusal).key("ok").boolean(false);
  else w.key("ok").boolean(true);
  w.close_object();
  return out;
}

}  // namespace agent_dispatch
