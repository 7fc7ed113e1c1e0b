#pragma once
// The editor's named commands as the interface calls them: an arguments object in, the answer
// text (compact JSON) or an error text out. The application shell's command table calls
// invoke(); the test probe does the same.
//
//   editor_apply_command  {"args": {"project", "command", "skipHistory"?}}
//   editor_undo, editor_redo, editor_evict_history  {"args": {"projectId"}}
//   editor_resolve_placement  {"args": placement arguments}

#include <string>
#include <string_view>

#include "editor-commands/history.h"
#include "json/json.h"

namespace editor_commands {

// True for the five names above.
bool is_editor_command(std::string_view name);

// Runs a named command on an arguments object (a Doc node or a Value). A repeated top-level key
// keeps its last value; argument records are read in the Args profile. source_text, when given,
// is the text the Doc of `arguments` was parsed from: a document sent back exactly as it was
// last answered is then recognised without writing it again.
json::Result<std::string> invoke(EditorState& state, std::string_view name,
                                   json::Node arguments, std::string_view source_text = {});

// invoke() on the arguments object's text as the window's channel delivers it (a parse failure
// is the parser's message); editor_apply_command first tries apply_kept.
json::Result<std::string> invoke_text(EditorState& state, std::string_view name,
                                        std::string_view text);

// "invalid args `{key}` for command `{command}`: {inner}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);

// The argument under `key`, or the wrapped "missing required key" refusal.
json::Result<json::Node> command_arg(json::Node arguments, std::string_view command,
                                         std::string_view key);

// The bodies, given the value under "args".
json::Result<std::string> editor_apply_command(EditorState& state, json::Node args,
                                                 std::string_view source_text = {});
json::Result<std::string> editor_undo(EditorState& state, json::Node args);
json::Result<std::string> editor_redo(EditorState& state, json::Node args);
json::Result<std::string> editor_evict_history(EditorState& state, json::Node args);
// {"args": {"projectId", "count"}}: the last count undo steps as one; answers true or false.
json::Result<std::string> editor_join_history(EditorState& state, json::Node args);
// A pure query; reads no state. Wraps its own reader errors with invalid_args.
json::Result<std::string> editor_resolve_placement(json::Node args);

}  // namespace editor_commands
