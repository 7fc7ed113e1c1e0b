#pragma once
// Carrying out a planned action on the open project, decided without acting: the editor commands
// that make the change (the interface applies them as one undo step), the back-end jobs to start
// and where their results go, or an action of the page (playback, selection, playhead). What
// cannot be carried out here is refused with "cannot carry out {kind}: {reason}".

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-dispatch/dispatch.h"
#include "agent-dispatch/planned_action.h"
#include "editor-protocol/command.h"
#include "json/json.h"
#include "project-model/project.h"

namespace agent_dispatch {

// A back-end command to run, with its arguments. `then` says what becomes of its answer: empty
// when the answer is only shown; otherwise the interface asks for the step's edits again with the
// answers of its jobs in the context (see EditContext::results).
struct PlannedJob {
  std::string cmd;
  json::Value args;
  std::string then;
  friend bool operator==(const PlannedJob&, const PlannedJob&) = default;
};

struct PlannedEdits {
  std::vector<editor_protocol::EditorCommand> edits;
  std::vector<PlannedJob> run;
  std::optional<json::Value> page;  // {"action": ..., ...}
};

// What the page knows besides the project: the selection and playhead of AgentDispatchContext,
// and, on the second pass of a step whose jobs have run, their answers in run order.
struct EditContext {
  std::optional<std::string> selectedElementId;
  std::optional<std::string> selectedTrackId;
  Ticks playheadTimeTicks = 0;
  std::optional<std::vector<json::Value>> results;
  // The user asked for the export to be queued: the render queue takes it rather than the
  // export dialog.
  bool queueExport = false;
};

// The open project as the rows read it: the scene being edited and the context.
struct EditScope {
  const project_model::Project& project;
  const project_model::Scene* scene = nullptr;  // the current scene, else the first; may be none
  const EditContext& context;
};

using PlannedEditsResult = json::Result<PlannedEdits>;

// One row per planned-action kind, in the order of the PlannedAction alternatives.
struct PlannedEditRow {
  std::string_view kind;
  PlannedEditsResult (*carry_out)(const PlannedAction& action, const EditScope& scope);
};
extern const std::array<PlannedEditRow, kPlannedActionKinds> PLANNED_EDIT_ROWS;

PlannedEditsResult planned_edits(const PlannedAction& action, const project_model::Project& project,
                                 const EditContext& context);

// "cannot carry out {kind}: {reason}".
std::string cannot_carry_out(std::string_view kind, std::string_view reason);

// A planned action from its JSON form (the form serialize_planned_action writes).
json::Result<PlannedAction> deserialize_planned_action(const json::Value& v);

// The command body of agent_planned_edits: "args" {planned, project, context} to
// {"edits":[...],"run":[{"cmd","args","then"?}],"page":{...}|null}, or the refusal as the error.
json::Result<std::string> agent_planned_edits(const json::Value& args);

std::string serialize_planned_edits(const PlannedEdits& e);

}  // namespace agent_dispatch
