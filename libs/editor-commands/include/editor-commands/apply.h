#pragma once
// editor_apply_command: read the project and the command, apply, write the project back, record
// the step, answer.

#include <string>
#include <string_view>

#include "editor-commands/history.h"
#include "editor-commands/outcome.h"
#include "jsonio/jsonio.h"

namespace editor_commands {

// "project" and "command" are taken as raw JSON (views into the caller's value) and read by
// the apply road itself, so their faults carry its own prefixes.
struct EditorApplyCommandArgs {
  jsonio::Node project;
  jsonio::Node command;
  bool skipHistory = false;
};
EditorApplyCommandArgs read_apply_args(jsonio::Node n, jsonio::Ctx c);

// The answer text {"project","selection"?,"createdSceneId"?,"canUndo","canRedo"}, or the error.
// source_text: see invoke() in commands.h.
jsonio::Result<std::string> apply_editor_command_request(EditorState& state,
                                                         const EditorApplyCommandArgs& args,
                                                         std::string_view source_text = {});

// {"selectedElements","selectedKeyframes","keyframeSelectionAnchor","selectedMaskPoints"}
void write_editor_selection(jsonio::Writer& w, const EditorSelection& s);

}  // namespace editor_commands
