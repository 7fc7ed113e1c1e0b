#pragma once
// editor_apply_command: read the project and the command, apply, write the project back, record
// the step, answer.

#include <optional>
#include <string>
#include <string_view>

#include "editor-commands/history.h"
#include "editor-commands/outcome.h"
#include "json/json.h"

namespace editor_commands {

// "project" and "command" are taken as raw JSON (views into the caller's value) and read by
// the apply road itself, so their faults carry its own prefixes.
struct EditorApplyCommandArgs {
  json::Node project;
  json::Node command;
  bool skipHistory = false;
};
EditorApplyCommandArgs read_apply_args(json::Node n, json::Ctx c);

// The answer text {"project","selection"?,"createdSceneId"?,"canUndo","canRedo"}, or the error.
// source_text: see invoke() in commands.h.
json::Result<std::string> apply_editor_command_request(EditorState& state,
                                                         const EditorApplyCommandArgs& args,
                                                         std::string_view source_text = {});

// The road of a request that sends back, byte for byte, the document its project's history last
// showed: `text` is the arguments object's text, built as {"args":{"project":DOC,...}}. When
// DOC is the text of a document still kept typed, the command is applied to that document
// without reading DOC again; the answer, the history and every later answer are what the
// ordinary road gives. None when this road does not apply (any other text, or a request whose
// reading fails): the caller then takes the ordinary road.
std::optional<json::Result<std::string>> apply_kept(EditorState& state, std::string_view text);

// {"selectedElements","selectedKeyframes","keyframeSelectionAnchor","selectedMaskPoints"}
void write_editor_selection(json::Writer& w, const EditorSelection& s);

}  // namespace editor_commands
