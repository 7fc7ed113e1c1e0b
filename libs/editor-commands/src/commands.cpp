// The editor's named commands: argument reading and answer writing as the interface uses them.

#include "editor-commands/commands.h"

#include <algorithm>
#include <exception>

#include "editor-commands/apply.h"

namespace editor_commands {

using json::Ctx;
using json::Field;
using json::Node;
using json::Presence;
using json::Profile;

namespace {

// is_editor_command tests names against this list, and invoke then compares them one by one. The
// last name has no comparison of its own in invoke: whatever passes the list and matches no branch
// runs editor_resolve_placement. A name added here therefore needs its own branch there too.
constexpr std::string_view kNames[] = {"editor_apply_command", "editor_undo", "editor_redo",
                                       "editor_evict_history", "editor_join_history", "editor_resolve_placement"};

struct EditorHistoryArgs {
  std::string projectId;
};
constexpr Field<EditorHistoryArgs> kHistoryArgsFields[] = {
    {"projectId", Presence::Required,
     [](EditorHistoryArgs& a, Node n, Ctx c) { a.projectId = json::read_string(n, c); }},
};
constexpr json::Record<EditorHistoryArgs> kHistoryArgs("EditorHistoryArgs", kHistoryArgsFields);

// Reads the arguments that undo, redo and evict share. A read error is wrapped with the name of
// the calling command, so the caller can return it unchanged.
json::Result<EditorHistoryArgs> read_history_args(Node args, std::string_view command) {
  auto r = json::read(args, Ctx{Profile::Args},
                        [](Node n, Ctx c) { return json::read_record(n, c, kHistoryArgs); });
  if (!r) return json::Error{invalid_args("args", command, r.error())};
  return std::move(*r);
}

struct JoinHistoryArgs {
  std::string projectId;
  std::uint64_t count = 0;
};
constexpr Field<JoinHistoryArgs> kJoinArgsFields[] = {
    {"projectId", Presence::Required, [](JoinHistoryArgs& a, Node n, Ctx c) { a.projectId = json::read_string(n, c); }},
    {"count", Presence::Required, [](JoinHistoryArgs& a, Node n, Ctx c) { a.count = json::read_u64(n, c); }},
};
constexpr json::Record<JoinHistoryArgs> kJoinArgs("EditorJoinHistoryArgs", kJoinArgsFields);

// The fixed text around the project takes at most 44 bytes, when both flags are false: 11 for each
// of the three keys with their punctuation, 5 for each false and 1 for the closing brace. The 64
// spare bytes cover that. The project goes in as raw JSON, not as a quoted string.
std::string history_answer(const Snapshot& project, bool can_undo, bool can_redo) {
  std::string out;
  out.reserve(project->size() + 64);
  out.append("{\"project\":");
  project->write_compact(out);
  out.append(",\"canUndo\":").append(can_undo ? "true" : "false");
  out.append(",\"canRedo\":").append(can_redo ? "true" : "false").append("}");
  return out;
}

// Undo and redo: one step through the stored snapshots, answered with the stored value.
json::Result<std::string> step(EditorState& state, Node args, std::string_view command,
                                 bool undo) {
  auto a = read_history_args(args, command);
  if (!a) return json::Error{a.error()};
  const char* nothing = undo ? "nothing to undo" : "nothing to redo";
  // Stays null both when the project has no history entry and when the history has no step to
  // give. Both cases end in the same "nothing to undo" or "nothing to redo" error.
  Snapshot shown;
  bool can_undo = false, can_redo = false;
  try {
    const bool ran = state.histories.with([&](HistoryMap& map) {
      auto it = map.find(a->projectId);
      // The hook, when set, runs while the lock is held and before the missing-entry test, so it
      // fires for unknown projects too. An exception that leaves the with call is answered as
      // kHistoryPoisoned, just like a false result from it.
      if (state.fault_in_history_lock) state.fault_in_history_lock();
      if (it == map.end()) return;
      EditorHistory& h = it->second;
      shown = undo ? history_undo(h) : history_redo(h);
      // Replaced only when a step was really made; with nothing to undo or redo, the entry keeps
      // the snapshot it had.
      if (shown) h.shown = shown;
      // Both flags are read after the step and under the same lock, so they describe the same
      // moment as the snapshot in the answer.
      can_undo = !h.undo.empty();
      can_redo = !h.redo.empty();
    });
    if (!ran) return json::Error{kHistoryPoisoned};
  } catch (...) {
    return json::Error{kHistoryPoisoned};
  }
  if (!shown) return json::Error{nothing};
  // Snapshots are immutable: the answer is written after the lock is released.
  try {
    return history_answer(shown, can_undo, can_redo);
  } catch (const std::exception& e) {
    return json::Error{e.what()};
  }
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(inner);
  return s;
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command).append(" missing required key ").append(key);
  return s;
}

bool is_editor_command(std::string_view name) {
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// Arguments that are not an object are treated like an object without the key. The missing-key
// text becomes the inner part of the invalid-args text, so the command name appears twice in the
// message.
json::Result<Node> command_arg(Node arguments, std::string_view command, std::string_view key) {
  std::optional<Node> v;
  if (arguments.kind() == json::Kind::Object) v = arguments.find(key);
  if (!v) return json::Error{invalid_args(key, command, missing_key(command, key))};
  return *v;
}

json::Result<std::string> editor_apply_command(EditorState& state, Node args,
                                                 std::string_view source_text) {
  auto a = json::read(args, Ctx{Profile::Args}, read_apply_args);
  if (!a) return json::Error{invalid_args("args", "editor_apply_command", a.error())};
  return apply_editor_command_request(state, *a, source_text);
}

json::Result<std::string> editor_undo(EditorState& state, Node args) {
  return step(state, args, "editor_undo", true);
}

json::Result<std::string> editor_redo(EditorState& state, Node args) {
  return step(state, args, "editor_redo", false);
}

// Drops the project's whole entry, undo and redo steps together. Evicting a project without an
// entry is not an error: the first call answers true, and a repeat with nothing stored in between
// answers false.
json::Result<std::string> editor_evict_history(EditorState& state, Node args) {
  auto a = read_history_args(args, "editor_evict_history");
  if (!a) return json::Error{a.error()};
  bool removed = false;
  try {
    const bool ran = state.histories.with([&](HistoryMap& map) {
      auto it = map.find(a->projectId);
      if (state.fault_in_history_lock) state.fault_in_history_lock();
      if (it == map.end()) return;
      map.erase(it);
      removed = true;
    });
    if (!ran) return json::Error{kHistoryPoisoned};
  } catch (...) {
    return json::Error{kHistoryPoisoned};
  }
  return std::string(removed ? "true" : "false");
}

json::Result<std::string> editor_join_history(EditorState& state, Node args) {
  auto a = json::read(args, Ctx{Profile::Args}, [](Node n, Ctx c) { return json::read_record(n, c, kJoinArgs); });
  if (!a) return json::Error{invalid_args("args", "editor_join_history", a.error())};
  bool joined = false;
  try {
    const bool ran = state.histories.with([&](HistoryMap& map) {
      auto it = map.find(a->projectId);
      if (state.fault_in_history_lock) state.fault_in_history_lock();
      if (it == map.end()) return;
      // The limit is applied in 64 bits before the cast. Where size_t has 32 bits, casting first
      // would turn a count of 4294967297 into 1, while this order gives kHistoryLimit.
      joined = history_join(it->second, static_cast<std::size_t>(std::min<std::uint64_t>(a->count, kHistoryLimit)));
    });
    if (!ran) return json::Error{kHistoryPoisoned};
  } catch (...) {
    return json::Error{kHistoryPoisoned};
  }
  // False covers both a project without history and a history_join that reported no join; the
  // caller can't tell them apart.
  return std::string(joined ? "true" : "false");
}

// The name is checked before the arguments, so an unknown command is reported as such even when
// its args are missing as well.
json::Result<std::string> invoke(EditorState& state, std::string_view name, Node arguments,
                                   std::string_view source_text) {
  if (!is_editor_command(name)) return json::Error{"unknown command: " + std::string(name)};
  auto args = command_arg(arguments, name, "args");
  if (!args) return json::Error{args.error()};
  if (name == "editor_apply_command") return editor_apply_command(state, *args, source_text);
  if (name == "editor_undo") return editor_undo(state, *args);
  if (name == "editor_redo") return editor_redo(state, *args);
  if (name == "editor_evict_history") return editor_evict_history(state, *args);
  if (name == "editor_join_history") return editor_join_history(state, *args);
  return editor_resolve_placement(*args);
}

json::Result<std::string> invoke_text(EditorState& state, std::string_view name,
                                        std::string_view text) {
  if (name == "editor_apply_command") {
    // apply_kept gets the raw text before any parsing. If it gives an answer, success or error,
    // that is final; if it gives none, the text is parsed in full and takes the ordinary route
    // through invoke.
    if (auto answer = apply_kept(state, text)) return std::move(*answer);
  }
  auto doc = json::Doc::parse(text);
  if (!doc) return json::Error{doc.error()};
  return invoke(state, name, doc->root(), doc->text());
}

}  // namespace editor_commands
