/*
 * Converts workflow steps between JSON and the WorkflowStep struct, and builds them for the
 * planners. Parsing is lenient: it settles a tool type for each item, drops items without a known
 * one, and fills in missing ids and labels. Output comes in two forms, a JSON value and a direct
 * stream to a writer, and both leave out an absent label or dependency list.
 */
#include "agent-planner/workflow_step.h"

#include <algorithm>

#include "agent-planner/unicode.h"
#include "base/text.h"

namespace agent_planner {
namespace {
using json::Kind;
using json::Node;

constexpr std::size_t kFfmpegLabelScalars = 80;

// A missing key and a value of another kind look the same to callers. The result is a view, so it
// is copied into a std::string before being stored in a step.
std::optional<std::string_view> string_at(Node obj, std::string_view key) {
  auto v = obj.find(key);
  if (!v || v->kind() != Kind::String) return std::nullopt;
  return v->s();
}

// The value the step's parameters come from: "parameters", or "arguments" when the object has
// no "parameters" key at all.
std::optional<Node> parameter_source(Node obj) {
  if (auto p = obj.find("parameters")) return p;
  return obj.find("arguments");
}

// Tries a nonblank "type", then an "id" that names a known tool, then the presence of a "command".
// A nonblank type wins even when it is unknown; parse_workflow_steps then drops the item instead
// of trying the id.
std::optional<std::string> resolve_type(Node obj, const std::optional<Node>& params) {
  if (auto t = string_at(obj, "type")) {
    std::string_view trimmed = base::trim_white_space(*t);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (auto id = string_at(obj, "id")) {
    std::string_view trimmed = base::trim_white_space(*id);
    if (is_known_tool(trimmed)) return std::string(trimmed);
  }
  // Only the presence of the key counts, at the top level or inside the parameters; its value is
  // not looked at here.
  bool command = obj.find("command").has_value();
  if (!command && params && params->kind() == Kind::Object) command = params->find("command").has_value();
  if (command) return std::string("ffmpeg");
  return std::nullopt;
}

StepParams copy_object(Node n) {
  StepParams out;
  n.each_member([&](std::string_view key, Node v, std::size_t) {
    out.insert_or_assign(std::string(key), v.copy());  // a repeated key: the last wins
  });
  return out;
}

// The cut counts characters, not bytes, so a long command with non-ASCII text still gives valid
// UTF-8. A missing, empty or non-string command gets the fixed label.
std::string ffmpeg_label(const StepParams& params) {
  auto it = params.find("command");
  if (it != params.end() && it->second.is_string()) {
    const auto& command = it->second.get_ref<const std::string&>();
    if (!command.empty()) return std::string(first_scalars(command, kFfmpegLabelScalars));
  }
  return "Run FFmpeg";
}

}  // namespace

// Underscores and white space both separate words, and runs of them collapse: "split_clip" becomes
// "Split Clip" and "_fade__in_" becomes "Fade In".
std::string complete_label(std::string_view type) {
  std::string spaced(type);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  std::string out;
  std::string_view s = spaced;
  std::size_t i = 0;
  while (i < s.size()) {
    // The result is the width of the blank in bytes, or 0 for none, so blanks of several bytes are
    // skipped whole.
    if (std::size_t w = base::white_space_at(s, i)) {
      i += w;
      continue;
    }
    std::size_t start = i;
    while (i < s.size() && base::white_space_at(s, i) == 0) ++i;
    if (!out.empty()) out += ' ';
    out += upper_first(s.substr(start, i - start));
  }
  return out;
}

std::vector<WorkflowStep> parse_workflow_steps(const std::vector<Node>& items) {
  std::vector<WorkflowStep> out;
  for (Node item : items) {
    if (item.kind() != Kind::Object) continue;
    std::optional<Node> params = parameter_source(item);
    std::optional<std::string> type = resolve_type(item, params);
    if (!type || !is_known_tool(*type)) continue;

    WorkflowStep step;
    step.type = std::move(*type);
    auto id = string_at(item, "id");
    // An id that is itself a tool name is not kept as an identifier. The replacement counts kept
    // steps, not input items: if the first item was dropped, the second can become "step-1".
    if (id && !id->empty() && !is_known_tool(*id)) {
      step.id = std::string(*id);
    } else {
      step.id = "step-" + std::to_string(out.size() + 1);
    }
    if (params && params->kind() == Kind::Object) step.parameters = copy_object(*params);
    if (auto label = string_at(item, "label")) step.label = std::string(*label);
    // An array sets the list even if it ends up empty, so "dependsOn": [] is written out again as
    // an empty array, while a missing or non-array value stays absent. Entries that are not
    // strings are dropped.
    if (auto deps = item.find("dependsOn"); deps && deps->kind() == Kind::Array) {
      std::vector<std::string> list;
      for (std::size_t i = 0; i < deps->size(); ++i) {
        Node d = (*deps)[i];
        if (d.kind() == Kind::String) list.emplace_back(d.s());
      }
      step.dependsOn = std::move(list);
    }
    // For ffmpeg the label always comes from the command, replacing one that was supplied. For
    // other types a supplied label is kept, even an empty one.
    if (step.type == "ffmpeg") {
      step.label = ffmpeg_label(step.parameters);
    } else if (!step.label) {
      step.label = complete_label(step.type);
    }
    out.push_back(std::move(step));
  }
  return out;
}

// The dependency list starts out absent; planners that need an order assign dependsOn afterwards.
WorkflowStep make_step(std::string id, std::string type, std::string label, StepParams parameters) {
  return WorkflowStep{std::move(id), std::move(type), std::move(parameters), std::move(label), std::nullopt};
}

std::vector<json::Value> serialize_workflow_steps(const std::vector<WorkflowStep>& steps) {
  std::vector<json::Value> out;
  out.reserve(steps.size());
  for (const WorkflowStep& s : steps) {
    json::Value v = json::Value::object();
    v["id"] = s.id;
    v["type"] = s.type;
    v["parameters"] = json::Value(s.parameters);
    if (s.label) v["label"] = *s.label;
    if (s.dependsOn) v["dependsOn"] = *s.dependsOn;
    out.push_back(std::move(v));
  }
  return out;
}

// Keys are written in alphabetical order, with dependsOn first and type last. Keep that order when
// adding a field.
void write_workflow_step(json::Writer& w, const WorkflowStep& s) {
  w.open_object();
  if (s.dependsOn) {
    w.key("dependsOn").open_array();
    for (const auto& d : *s.dependsOn) w.str(d);
    w.close_array();
  }
  w.key("id").str(s.id);
  if (s.label) w.key("label").str(*s.label);
  w.key("parameters").open_object();
  for (const auto& [k, v] : s.parameters) w.key(k).value(v);
  w.close_object();
  w.key("type").str(s.type);
  w.close_object();
}

bool has_type(const std::vector<WorkflowStep>& steps, std::string_view type) {
  return std::any_of(steps.begin(), steps.end(), [&](const WorkflowStep& s) { return s.type == type; });
}

}  // namespace agent_planner
