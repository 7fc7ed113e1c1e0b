// The apply road. Its hot path: the request's Doc is read straight into the typed project, the
// command is applied in place, the project is written once into the answer buffer, and the
// history keeps that text in shared chunks. The document the interface sends is usually the one
// it was last answered, byte for byte; then the before-snapshot is that stored snapshot itself.
// Any other document is kept as the request's text, in chunks too.

#include "editor-commands/apply.h"

#include <exception>
#include <memory>
#include <optional>

#include "editor-commands/dispatch.h"
#include "editor-protocol/io.h"
#include "project-model/project.h"

namespace editor_commands {

using jsonio::Ctx;
using jsonio::Field;
using jsonio::Kind;
using jsonio::Node;
using jsonio::Presence;

namespace {
constexpr Field<EditorApplyCommandArgs> kApplyArgsFields[] = {
    {"project", Presence::Required, [](EditorApplyCommandArgs& a, Node n, Ctx) { a.project = n; }},
    {"command", Presence::Required, [](EditorApplyCommandArgs& a, Node n, Ctx) { a.command = n; }},
    {"skipHistory", Presence::Defaulted,
     [](EditorApplyCommandArgs& a, Node n, Ctx c) { a.skipHistory = jsonio::read_bool(n, c); }},
};
constexpr jsonio::Record<EditorApplyCommandArgs> kApplyArgs("EditorApplyCommandArgs",
                                                            kApplyArgsFields);

// metadata.id of the raw document, read before the document itself.
std::optional<std::string_view> history_key(Node project) {
  if (project.kind() != Kind::Object) return std::nullopt;
  auto metadata = project.find("metadata");
  if (!metadata || metadata->kind() != Kind::Object) return std::nullopt;
  auto id = metadata->find("id");
  if (!id || id->kind() != Kind::String) return std::nullopt;
  return id->s();
}

}  // namespace

EditorApplyCommandArgs read_apply_args(Node n, Ctx c) {
  return jsonio::read_record(n, c, kApplyArgs);
}

void write_editor_selection(jsonio::Writer& w, const EditorSelection& s) {
  w.open_object();
  w.key("selectedElements").open_array();
  for (const ElementRef& r : s.selectedElements) {
    w.open_object().key("trackId").str(r.trackId).key("elementId").str(r.elementId);
    w.close_object();
  }
  w.close_array();
  w.key("selectedKeyframes").open_array();
  for (const jsonio::Value& v : s.selectedKeyframes) w.value(v);
  w.close_array();
  w.null_if_none("keyframeSelectionAnchor", s.keyframeSelectionAnchor,
                 [](jsonio::Writer& wr, const jsonio::Value& v) { wr.value(v); });
  w.null_if_none("selectedMaskPoints", s.selectedMaskPoints,
                 [](jsonio::Writer& wr, const jsonio::Value& v) { wr.value(v); });
  w.close_object();
}

jsonio::Result<std::string> apply_editor_command_request(EditorState& state,
                                                         const EditorApplyCommandArgs& args,
                                                         std::string_view source_text) {
  // 1. The history key comes first: a document without one fails here whatever else is wrong.
  auto key = history_key(args.project);
  if (!key) return jsonio::Error{"project.metadata.id is required"};
  // 2, 3. The typed document and command.
  auto project = project_model::read_project(args.project);
  if (!project) return jsonio::Error{"invalid project: " + project.error()};
  auto command = editor_protocol::deserialize_editor_command(args.command);
  if (!command) return jsonio::Error{"invalid command: " + command.error()};
  // 5. Apply to the working copy; a failure keeps nothing.
  HandlerContext ctx{state.ids(), state.clock()};
  Outcome outcome = apply_command(*project, *command, ctx);
  if (!outcome) return jsonio::Error{outcome.error()};
  // 4. The command is kept with the history entry; applying it did not change it.
  auto kept_command = std::make_shared<const editor_protocol::EditorCommand>(std::move(*command));

  // 6. The project is written once, into the answer.
  std::string answer;
  answer.reserve(args.project.from_doc() ? args.project.end() - args.project.begin() + 512
                                         : 1 << 16);
  jsonio::Writer w(answer);
  std::size_t project_begin, project_end;
  try {
    w.open_object().key("project");
    project_begin = w.size();
    project_model::write_project(w, *project);
    project_end = w.size();
  } catch (const std::exception& e) {
    return jsonio::Error{std::string("failed to serialize project: ") + e.what()};
  }
  // 7. The after-snapshot is cut into chunks outside the lock.
  // The writer's text stays in place until it writes again, which it does only after the
  // snapshot has been cut.
  const std::string_view after_text = w.text().substr(project_begin, project_end - project_begin);
  const ChunkPlan plan = plan_chunks(after_text);
  std::optional<std::string_view> received;
  if (args.project.from_doc() && !source_text.empty() && args.project.end() <= source_text.size())
    received = source_text.substr(args.project.begin(), args.project.end() - args.project.begin());

  bool can_undo = false, can_redo = false;
  try {
    // 8 to 13. Look-up, push and the flags form one step for the other history commands.
    const bool ran = state.histories.with([&](HistoryMap& map) {
      EditorHistory& h = map.try_emplace(std::string(*key)).first->second;
      if (state.fault_in_history_lock) state.fault_in_history_lock();
      Snapshot after = h.chunks.build(after_text, plan);
      if (!args.skipHistory) {
        // The before-snapshot is the document as received. Sent back exactly as last
        // answered, it is that stored snapshot; otherwise its text is kept as it came and
        // written out compactly only if an undo answers with it.
        Snapshot before;
        if (received) {
          if (h.shown && h.shown->equals(*received)) {
            before = h.shown;
          } else {
            before = h.chunks.build(*received, /*compact=*/false);
          }
        } else {
          std::string text = jsonio::to_text(args.project);
          before = h.shown && h.shown->equals(text) ? h.shown : h.chunks.build(text);
        }
        history_push(h, HistoryEntry{kept_command, std::move(before), after});
      }
      h.shown = std::move(after);
      can_undo = !h.undo.empty();
      can_redo = !h.redo.empty();
    });
    if (!ran) return jsonio::Error{kHistoryPoisoned};
  } catch (...) {
    // The failure happened while the history was held; the lock is poisoned from now on.
    return jsonio::Error{kHistoryPoisoned};
  }

  if (outcome->selection) {
    w.key("selection");
    write_editor_selection(w, *outcome->selection);
  }
  if (outcome->createdSceneId) w.key("createdSceneId").str(*outcome->createdSceneId);
  w.key("canUndo").boolean(can_undo).key("canRedo").boolean(can_redo).close_object();
  return answer;
}

}  // namespace editor_commands
