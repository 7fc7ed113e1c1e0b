// editor_apply_command through the editor's command table on a small project with elements,
// bookmarks and two scenes: no crash; after a successful edit, undo answers exactly the text that
// was sent and redo exactly the edited one.
#include <string>

#include "editor-commands/commands.h"
#include "fuzz_support.h"
#include "json/json.h"

namespace {

const char* kProject =
    R"({"metadata":{"id":"p1","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"currentSceneId":"s1","version":1,)"
    R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":1920,"height":1080},)"
    R"("background":{"type":"color","color":"#000000"}},"scenes":[{"id":"s1","name":"One","isMain":true,)"
    R"("createdAt":"c","updatedAt":"u","bookmarks":[{"time":1000000}],"tracks":{"overlay":[{"type":"text","id":"t1","name":"T",)"
    R"("elements":[{"type":"text","id":"x1","name":"Title","startTime":0,"duration":2000000,"params":{"content":"Hi"}}]}],)"
    R"("main":{"type":"video","id":"main","name":"Main","elements":[]},"audio":[]}},)"
    R"({"id":"s2","name":"Two","isMain":false,"createdAt":"c","updatedAt":"u","bookmarks":[],)"
    R"("tracks":{"overlay":[],"main":{"type":"video","id":"m2","name":"Main","elements":[]},"audio":[]}}]})";

std::string call(editor_commands::EditorState& state, const char* name, const std::string& text) {
  auto doc = json::Doc::parse(text);
  if (!doc) fuzz::broken("request does not parse", text, doc.error());
  auto r = editor_commands::invoke(state, name, doc->root(), doc->text());
  if (!r) fuzz::broken(name, text, r.error());
  return std::move(*r);
}

// The "project" member of an answer, as text.
std::string project_of(const std::string& answer) {
  auto doc = json::Doc::parse(answer);
  if (!doc) fuzz::broken("answer does not parse", answer, doc.error());
  auto p = doc->root().find("project");
  if (!p) fuzz::broken("answer has no project", answer);
  return json::to_text(*p);
}

// The project in its written form, so that the text sent is the text undo must give back.
const std::string& canonical_project() {
  static const std::string text = [] {
    editor_commands::EditorState probe;
    std::string mute = R"({"args":{"project":)" + std::string(kProject) +
                       R"(,"command":{"type":"setElementMuted","payload":{"trackId":"t1","elementId":"x1","muted":false}},"skipHistory":true}})";
    return project_of(call(probe, "editor_apply_command", mute));
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is the command; anything that is not one JSON text is no request at all.
  auto command = json::Doc::parse(fuzz::bytes(data, size));
  if (!command) return 0;
  const std::string& before = canonical_project();
  const std::string request =
      R"({"args":{"project":)" + before + R"(,"command":)" + json::to_text(command->root()) + "}}";
  editor_commands::EditorState state;
  auto doc = json::Doc::parse(request);
  if (!doc) fuzz::broken("request does not parse", request, doc.error());
  auto answer = editor_commands::invoke(state, "editor_apply_command", doc->root(), doc->text());
  if (!answer) return 0;
  const std::string after = project_of(*answer);
  const std::string history = R"({"args":{"projectId":"p1"}})";
  fuzz::expect_same("undo gives back the text sent", before,
                    project_of(call(state, "editor_undo", history)));
  fuzz::expect_same("redo gives back the edit", after, project_of(call(state, "editor_redo", history)));
  return 0;
}
