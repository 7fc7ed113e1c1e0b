// The apply road. Its hot path: the request's Doc is read straight into the typed project, the
// command is applied in place, the project is written once into the answer buffer, and the
// history keeps that text in shared chunks. The document the interface sends is usually the one
// it was last answered, byte for byte; then the before-snapshot is that stored snapshot itself.
// Any other document is kept as the request's text, in chunks too.

#include "editor-commands/apply.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor-commands/dispatch.h"
#include "editor-protocol/io.h"
#include "project-model/project.h"

namespace editor_commands {

using json::Ctx;
using json::Field;
using json::Kind;
using json::Node;
using json::Presence;

namespace {
constexpr Field<EditorApplyCommandArgs> kApplyArgsFields[] = {
    {"project", Presence::Required, [](EditorApplyCommandArgs& a, Node n, Ctx) { a.project = n; }},
    {"command", Presence::Required, [](EditorApplyCommandArgs& a, Node n, Ctx) { a.command = n; }},
    {"skipHistory", Presence::Defaulted,
     [](EditorApplyCommandArgs& a, Node n, Ctx c) { a.skipHistory = json::read_bool(n, c); }},
};
constexpr json::Record<EditorApplyCommandArgs> kApplyArgs("EditorApplyCommandArgs",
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
  return json::read_record(n, c, kApplyArgs);
}

void write_editor_selection(json::Writer& w, const EditorSelection& s) {
  w.open_object();
  w.key("selectedElements").open_array();
  for (const ElementRef& r : s.selectedElements) {
    w.open_object().key("trackId").str(r.trackId).key("elementId").str(r.elementId);
    w.close_object();
  }
  w.close_array();
  w.key("selectedKeyframes").open_array();
  for (const json::Value& v : s.selectedKeyframes) w.value(v);
  w.close_array();
  w.null_if_none("keyframeSelectionAnchor", s.keyframeSelectionAnchor,
                 [](json::Writer& wr, const json::Value& v) { wr.value(v); });
  w.null_if_none("selectedMaskPoints", s.selectedMaskPoints,
                 [](json::Writer& wr, const json::Value& v) { wr.value(v); });
  w.close_object();
}

namespace {

// The document a request carried, as the history step needs it: either a snapshot whose text
// it sent back byte for byte (the kept road), or its own text when the caller has it, or the
// node alone.
struct Received {
  Snapshot known;
  std::optional<std::string_view> text;
  Node node;
};

// Deeper documents are not kept typed: their text might pass the parser's depth limit once it
// is inside a request, and then reading it again would have failed.
constexpr std::size_t kKeepDepth = 100;

// Steps 4 to 13 on a document already read.
json::Result<std::string> apply_read(EditorState& state, std::string_view key,
                                       std::unique_ptr<project_model::Project> project,
                                       editor_protocol::EditorCommand&& command, bool skip_history,
                                       const Received& received, std::size_t received_size) {
  // 5. Apply to the working copy; a failure keeps nothing.
  HandlerContext ctx{state.ids(), state.clock()};
  Outcome outcome = apply_command(*project, command, ctx);
  if (!outcome) return json::Error{outcome.error()};
  // 4. The command is kept with the history entry; applying it did not change it.
  auto kept_command = std::make_shared<const editor_protocol::EditorCommand>(std::move(command));

  // 6. The project is written once, into the answer, whose buffer is sized for the usual
  // growth of an edit so that it is not copied while it fills.
  std::string answer;
  answer.reserve(received_size + received_size / 16 + 4096);
  json::Writer w(answer);
  std::size_t project_begin, project_end;
  try {
    w.open_object().key("project");
    project_begin = w.size();
    project_model::write_project(w, *project);
    project_end = w.size();
  } catch (const std::exception& e) {
    return json::Error{std::string("failed to serialize project: ") + e.what()};
  }
  // The typed document stands for its text only when reading the text back gives it again.
  const bool keep = w.nonfinite_written() == 0 && w.deepest() <= kKeepDepth;
  // 7. The after-snapshot is cut into chunks outside the lock.
  // The writer's text stays in place until it writes again, which it does only after the
  // snapshot has been cut.
  const std::string_view after_text = w.text().substr(project_begin, project_end - project_begin);
  const ChunkPlan plan = plan_chunks(after_text);

  bool can_undo = false, can_redo = false;
  std::unique_ptr<project_model::Project> stale;  // freed outside the lock
  try {
    // 8 to 13. Look-up, push and the flags form one step for the other history commands.
    const bool ran = state.histories.with([&](HistoryMap& map) {
      EditorHistory& h = map.try_emplace(std::string(key)).first->second;
      if (state.fault_in_history_lock) state.fault_in_history_lock();
      Snapshot after = h.chunks.build(after_text, plan);
      if (!skip_history) {
        // The before-snapshot is the document as received. Sent back exactly as last
        // answered, it is that stored snapshot; otherwise its text is kept as it came and
        // written out compactly only if an undo answers with it.
        Snapshot before;
        if (received.known) {
          before = received.known;
        } else if (received.text) {
          if (h.shown && h.shown->equals(*received.text)) {
            before = h.shown;
          } else {
            before = h.chunks.build(*received.text, /*compact=*/false);
          }
        } else {
          std::string text = json::to_text(received.node);
          before = h.shown && h.shown->equals(text) ? h.shown : h.chunks.build(text);
        }
        history_push(h, HistoryEntry{kept_command, std::move(before), after});
      }
      stale = std::move(h.kept);
      if (keep) {
        h.kept = std::move(project);
        h.kept_for = after;
      } else {
        h.kept_for = nullptr;
      }
      h.shown = std::move(after);
      can_undo = !h.undo.empty();
      can_redo = !h.redo.empty();
    });
    if (!ran) return json::Error{kHistoryPoisoned};
  } catch (...) {
    // The failure happened while the history was held; the lock is poisoned from now on.
    return json::Error{kHistoryPoisoned};
  }

  if (outcome->selection) {
    w.key("selection");
    write_editor_selection(w, *outcome->selection);
  }
  if (outcome->createdSceneId) w.key("createdSceneId").str(*outcome->createdSceneId);
  w.key("canUndo").boolean(can_undo).key("canRedo").boolean(can_redo).close_object();
  return answer;
}

constexpr std::string_view kKeptHead = "{\"args\":{\"project\":";

}  // namespace

json::Result<std::string> apply_editor_command_request(EditorState& state,
                                                         const EditorApplyCommandArgs& args,
                                                         std::string_view source_text) {
  // 1. The history key comes first: a document without one fails here whatever else is wrong.
  auto key = history_key(args.project);
  if (!key) return json::Error{"project.metadata.id is required"};
  // 2, 3. The typed document and command.
  auto project = project_model::read_project(args.project);
  if (!project) return json::Error{"invalid project: " + project.error()};
  auto command = editor_protocol::deserialize_editor_command(args.command);
  if (!command) return json::Error{"invalid command: " + command.error()};
  Received received;
  received.node = args.project;
  if (args.project.from_doc() && !source_text.empty() && args.project.end() <= source_text.size())
    received.text = source_text.substr(args.project.begin(), args.project.end() - args.project.begin());
  const std::size_t size =
      args.project.from_doc() ? args.project.end() - args.project.begin() : std::size_t{1} << 16;
  return apply_read(state, *key,
                    std::make_unique<project_model::Project>(std::move(project).value()),
                    std::move(*command), args.skipHistory, received, size);
}

std::optional<json::Result<std::string>> apply_kept(EditorState& state,
                                                      std::string_view text) {
  if (!text.starts_with(kKeptHead)) return std::nullopt;
  const std::size_t room = text.size() - kKeptHead.size();
  // The histories whose shown document is kept typed and fits the request. Nothing here may
  // throw inside the lock (that would poison it for a mere cache look-up).
  struct Candidate {
    std::string key;
    Snapshot shown;
  };
  std::vector<Candidate> candidates;
  bool ran = state.histories.with([&](HistoryMap& map) {
    try {
      for (auto& [key, h] : map) {
        if (!h.kept || !h.shown || h.kept_for != h.shown) continue;
        const std::size_t n = h.shown->size();
        if (n >= room || text[kKeptHead.size() + n] != ',') continue;
        candidates.push_back({key, h.shown});
      }
    } catch (...) {
      candidates.clear();
    }
  });
  if (!ran) return std::nullopt;
  const Candidate* match = nullptr;
  for (const Candidate& c : candidates) {
    if (c.shown->equals(text.substr(kKeptHead.size(), c.shown->size()))) {
      match = &c;
      break;
    }
  }
  if (!match) return std::nullopt;

  // The rest of the request is read with a null in the document's place: the same structure,
  // so the same members are chosen. Anything short of a clean read takes the ordinary road,
  // which words every fault exactly.
  std::string rest;
  rest.reserve(text.size() - match->shown->size() + 8);
  rest.append(kKeptHead).append("null").append(text.substr(kKeptHead.size() + match->shown->size()));
  auto doc = json::Doc::parse(std::move(rest));
  if (!doc) return std::nullopt;
  auto root = doc->root();
  if (root.kind() != Kind::Object) return std::nullopt;
  auto args_node = root.find("args");
  if (!args_node) return std::nullopt;
  auto args = json::read(*args_node, Ctx{json::Profile::Args}, read_apply_args);
  if (!args || !args->project.from_doc() || args->project.begin() != kKeptHead.size())
    return std::nullopt;
  auto command = editor_protocol::deserialize_editor_command(args->command);
  if (!command) return std::nullopt;

  std::unique_ptr<project_model::Project> project;
  ran = state.histories.with([&](HistoryMap& map) {
    auto it = map.find(match->key);
    if (it == map.end()) return;
    EditorHistory& h = it->second;
    if (h.kept && h.kept_for == match->shown) {
      project = std::move(h.kept);
      h.kept_for = nullptr;
    }
  });
  if (!ran || !project) return std::nullopt;
  Received received;
  received.known = match->shown;
  return apply_read(state, match->key, std::move(project), std::move(*command),
                    args->skipHistory, received, match->shown->size());
}

}  // namespace editor_commands
