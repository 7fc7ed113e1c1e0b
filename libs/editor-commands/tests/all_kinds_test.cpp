// Every command kind runs through editor_apply_command as the interface sends it: an arguments
// object {"args":{"project","command"}} in, the answer text out. None answers "not built yet".

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "editor-commands/commands.h"
#include "editor-commands/history.h"
#include "json/json.h"
#include "probe.h"
#include "scene_builder.h"

namespace {

namespace ec = editor_commands;

// Scene s1 (active): a text track, a main track with two adjacent videos (one with an effect
// and a key), an audio track. Scene s2 beside it.
const std::string kProject = R"({
  "metadata":{"id":"p-all","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},
  "currentSceneId":"s1","version":1,
  "settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":1920,"height":1080},
              "background":{"type":"color","color":"#000000"}},
  "scenes":[
    {"id":"s1","name":"One","isMain":true,"createdAt":"c","updatedAt":"u","bookmarks":[{"time":0}],
     "tracks":{
       "overlay":[{"type":"text","id":"t","name":"T","elements":[
         {"type":"text","id":"tx","name":"Title","startTime":0,"duration":1000000,"params":{"content":"hi"}}]}],
       "main":{"type":"video","id":"main","name":"Main","elements":[
         {"type":"video","id":"v1","name":"A","startTime":0,"duration":1000000,"trimEnd":500000,"mediaId":"m1",
          "effects":[{"id":"fx1","type":"blur","params":{},"enabled":true}],
          "animations":{"opacity":{"keys":[{"id":"k1","time":0,"value":1.0}]}}},
         {"type":"video","id":"v2","name":"B","startTime":1000000,"duration":1000000,"trimStart":500000,"mediaId":"m2"}]},
       "audio":[{"type":"audio","id":"a","name":"Au","elements":[
         {"type":"audio","id":"au","name":"Music","startTime":0,"duration":1000000,"sourceType":"upload","mediaId":"m3"}]}]}},
    {"id":"s2","name":"Two","isMain":false,"createdAt":"c","updatedAt":"u","bookmarks":[],
     "tracks":{"overlay":[],"main":{"type":"video","id":"m2","name":"Main","elements":[]},"audio":[]}}]})";

// One row per command kind, shared by EveryKindApplies and ThroughTheProbe. Each row is sent with
// the full kProject, so a row can't rely on what an earlier one changed.
struct Kind {
  const char* type;
  // Pasted as text into the command object, so it must be a complete JSON value by itself.
  const char* payload;
  // Matched as plain text, so it depends on the answer's key order and on there being no spaces
  // between tokens. Where an id is generated, the fragment stops just before it.
  const char* expect;  // a fragment of the answer
};

// Several fragments pin down arithmetic. The slip moves v2's trimStart from 500000 by 100 to
// 500100. A fade of 500000 reads as 0.500, so a second is 1000000 ticks and a frame at 30 fps is
// 33333.33. A bookmark at 50000 is 1.5 frames and lands on frame 2, at 66666; one moved to -20000
// is -0.6 frames and lands on frame -1, at -33333; removing at 10 hits the bookmark at 0. Texts
// holding a parenthesis followed by a quote need the x delimiter, since that pair ends a plain raw
// string.
const Kind kKinds[] = {
    {"insertElement",
     R"({"element":{"type":"image","startTime":3000000,"mediaId":"m9"},"placement":{"mode":"firstAvailable"}})",
     R"("selectedElements":[{"trackId":"main","elementId":")"},
    {"addText", R"({"startTime":0,"duration":10,"content":"hello"})",
     R"("selectedElements":[{"trackId":")"},
    {"splitElements",
     R"({"elements":[{"trackId":"main","elementId":"v1"}],"splitTime":500000,"retainSide":"both"})",
     R"x("name":"A (left)")x"},
    {"deleteElements", R"({"elements":[{"trackId":"main","elementId":"v2"}]})",
     R"("selectedElements":[])"},
    {"duplicateElements", R"({"elements":[{"trackId":"main","elementId":"v1"}]})", R"x( (copy))x"},
    {"moveElements",
     R"({"moves":[{"sourceTrackId":"main","targetTrackId":"main","elementId":"v1","newStartTime":5}],"createTracks":[]})",
     R"("selectedElements":[{"trackId":"main","elementId":"v1"}])"},
    {"trimElement", R"({"trackId":"main","elementId":"v1","trimStart":7,"trimEnd":8})",
     R"("trimStart":7)"},
    {"fadeElement", R"({"trackId":"main","elementId":"v1","duration":500000,"direction":"in"})",
     R"([fade_in=0.500])"},
    {"changeSpeed", R"({"trackId":"main","elementId":"v1","speed":2.0})", R"([speed=2.000])"},
    {"reverseClip", R"({"trackId":"main","elementId":"v1"})", R"([reversed])"},
    {"slipClip", R"({"trackId":"main","elementId":"v2","offsetTicks":100})",
     R"("trimStart":500100)"},
    {"rollEdit", R"({"trackId":"main","elementId":"v1","offsetTicks":1000})",
     R"([{"trackId":"main","elementId":"v1"},{"trackId":"main","elementId":"v2"}])"},
    {"setSpeedCurve", R"({"trackId":"main","elementId":"v1","rate":2.0})",
     R"("retime":{"rate":2.0})"},
    {"updateElements", R"({"updates":[{"trackId":"main","elementId":"v2","duration":5}]})",
     R"("selectedElements":[{"trackId":"main","elementId":"v2"}])"},
    {"batch", R"({"commands":[{"type":"addBookmark","payload":{"time":50000}}]})",
     R"({"time":66666})"},
    {"addBookmark", R"({"time":50000})", R"("bookmarks":[{"time":0},{"time":66666}])"},
    {"removeBookmark", R"({"time":10})", R"("bookmarks":[],"createdAt":"c")"},
    {"renameBookmark", R"({"time":0,"note":"n"})", R"("bookmarks":[{"note":"n","time":0}])"},
    {"moveBookmark", R"({"fromTime":0,"toTime":-20000})", R"("bookmarks":[{"time":-33333}])"},
    {"applyEffect", R"({"trackId":"main","elementId":"v1","effectType":"glow","params":{}})",
     R"("type":"glow")"},
    {"removeEffect", R"({"trackId":"main","elementId":"v1","effectId":"fx1"})",
     R"("selectedElements":[{"trackId":"main","elementId":"v1"}])"},
    {"addKeyframe",
     R"({"trackId":"main","elementId":"v1","propertyPath":"scale","time":9,"value":2.0})",
     R"("scale":{"keys":[{")"},
    {"removeKeyframe",
     R"({"trackId":"main","elementId":"v1","propertyPath":"opacity","keyframeId":"k1"})",
     R"("selectedElements":[{"trackId":"main","elementId":"v1"}])"},
    {"setElementMuted", R"({"trackId":"main","elementId":"v1","muted":true})", R"("muted":true)"},
    {"setElementLoop", R"({"trackId":"main","elementId":"v1","enabled":true})", R"("loop":true)"},
    {"freezeFrame",
     R"({"trackId":"main","elementId":"v1","sourceTimeSeconds":0.5,"holdDurationSeconds":1.0})",
     R"("freezeAtTicks")"},
    {"detachAudio", R"({"trackId":"main","elementId":"v1"})", R"("audioDetached":true)"},
    {"closeGap", R"({"trackId":"main"})", R"("canUndo":true)"},
    {"soloTrack", R"({"trackId":"a"})", R"("canUndo":true)"},
    {"lockTrack", R"({"trackId":"main","locked":true})", "\"name\":\"\xF0\x9F\x94\x92 Main\""},
    {"groupElements",
     R"({"elements":[{"trackId":"main","elementId":"v1"},{"trackId":"a","elementId":"au"}]})",
     R"("editor.groupId")"},
    {"ungroupElements", R"({"elementId":"v1","trackId":"main"})",
     R"("selectedElements":[{"trackId":"main","elementId":"v1"}])"},
    {"alignElements",
     R"({"elements":[{"trackId":"main","elementId":"v2"},{"trackId":"a","elementId":"au"}],"alignment":"start"})",
     R"("selectedElements":[{"trackId":"main","elementId":"v2"},{"trackId":"a","elementId":"au"}])"},
    {"addScene", R"({"name":"Three"})", R"("createdSceneId":")"},
    {"deleteScene", R"({"sceneId":"s2"})", R"("canUndo":true)"},
    {"renameScene", R"({"sceneId":"s2","name":"Renamed"})", R"("name":"Renamed")"},
    {"setActiveScene", R"({"sceneId":"s2"})", R"("currentSceneId":"s2")"},
    {"updateProjectSettings", R"({"fps":{"numerator":25,"denominator":1}})", R"("numerator":25)"},
};

// Sends one command by name, handing invoke both the parsed root and the text it came from. The
// document is a local here, so it stays alive until invoke has returned.
json::Result<std::string> call(ec::EditorState& state, const std::string& name,
                                 const std::string& args_text) {
  auto doc = json::Doc::parse(args_text);
  // A typing mistake in a test's JSON comes back as an error with its own wording, which keeps it
  // apart from a refusal by the command.
  if (!doc) return json::Error{"test arguments do not parse: " + doc.error()};
  return ec::invoke(state, name, doc->root(), args_text);
}

// Each kind must apply, give its fragment, and leave exactly one step to undo. A failed ASSERT
// ends the whole test at that kind, while a failed EXPECT lets the remaining kinds run.
TEST(AllKinds, EveryKindApplies) {
  // Adding or removing a row means changing this number too, so a kind can't drop out of the table
  // unnoticed.
  EXPECT_EQ(std::size(kKinds), 38u);
  for (const Kind& k : kKinds) {
    // A new state for each kind: the history checks below expect one step, and steps left by an
    // earlier kind would keep canUndo true after the undo. The ids and clock are declared first,
    // so they outlive the state that is given them.
    scene_builder::SeqIds ids;
    scene_builder::FixedClock clock;
    ec::EditorState state(ids, clock);
    const std::string command =
        std::string(R"({"type":")") + k.type + R"(","payload":)" + k.payload + "}";
    auto answer = call(state, "editor_apply_command",
                       R"({"args":{"project":)" + kProject + R"(,"command":)" + command + "}}");
    ASSERT_TRUE(answer) << k.type << ": " << answer.error();
    EXPECT_NE(answer->find(k.expect), std::string::npos) << k.type << ": " << *answer;
    // One step back and nothing forward. The closing brace in the fragment requires these two
    // flags to be the last fields of their object.
    EXPECT_NE(answer->find(R"("canUndo":true,"canRedo":false})"), std::string::npos) << k.type;
    // And the step can be undone.
    auto undone = call(state, "editor_undo", R"({"args":{"projectId":"p-all"}})");
    ASSERT_TRUE(undone) << k.type << ": " << undone.error();
    // The flags have swapped: a single undo must empty the history, so a kind recording two steps,
    // a batch included, would fail here.
    EXPECT_NE(undone->find(R"("canUndo":false,"canRedo":true})"), std::string::npos) << k.type;
  }
}

// The project is valid in each case and only the command is at fault. In the second case the new
// track's id is refused before the move is looked at. In the batch case the bookmark command comes
// first and the effect removal fails after it, yet the answer is the inner command's text alone.
TEST(AllKinds, RefusalsPassThroughUnchanged) {
  // A few of this half's texts, through the whole road: the operation's text without prefix.
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {R"({"type":"moveElements","payload":{"moves":[{"sourceTrackId":"main","targetTrackId":"a","elementId":"v1","newStartTime":0}],"createTracks":[]}})",
       "Video elements cannot be placed on Audio tracks"},
      {R"({"type":"moveElements","payload":{"moves":[{"sourceTrackId":"main","targetTrackId":"main","elementId":"v1","newStartTime":0}],"createTracks":[{"id":"a","type":"audio","index":0}]}})",
       "track already exists: a"},
      {R"({"type":"rollEdit","payload":{"trackId":"main","elementId":"v1","offsetTicks":0}})",
       "roll_edit: offsetTicks must be non-zero"},
      {R"({"type":"setSpeedCurve","payload":{"trackId":"main","elementId":"v1","speedCurve":"Montage "}})",
       "set_speed_curve: unknown preset 'Montage ' (linear|montage|hero|bullet)"},
      {R"({"type":"insertElement","payload":{"element":{"type":"audio","startTime":0},"placement":{"mode":"firstAvailable"}}})",
       "element requires mediaId"},
      {R"({"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":1}},{"type":"removeEffect","payload":{"trackId":"main","elementId":"v1","effectId":"nope"}}]}})",
       "effect not found: nope"},
      {R"({"type":"updateProjectSettings","payload":{"masterVolume":-1}})", "masterVolume must be a gain of 0 or more"},
  };
  for (const auto& c : cases) {
    scene_builder::SeqIds ids;
    scene_builder::FixedClock clock;
    ec::EditorState state(ids, clock);
    auto answer = call(state, "editor_apply_command",
                       R"({"args":{"project":)" + kProject + R"(,"command":)" + c.command + "}}");
    // The streamed value is evaluated only when the assertion fails, which is when an answer
    // exists to be read.
    ASSERT_FALSE(answer) << *answer;
    // Compared whole, not as a fragment, so an added prefix or a changed word fails. The preset
    // case also shows that the given text is quoted back with its trailing space.
    EXPECT_EQ(answer.error(), c.error);
  }
}

// Parameter entries replace or (as null) remove the element's; a transition list lands on video
// and image elements only; the master volume is a project setting.
TEST(AllKinds, UpdatePatchesOfParamsTransitionsAndMasterVolume) {
  scene_builder::SeqIds ids;
  scene_builder::FixedClock clock;
  ec::EditorState state(ids, clock);
  // Both patches and the setting travel in one batch. The text element is sent a transition list
  // as well, to show that it is dropped without refusing the patch.
  const std::string command = R"({"type":"batch","payload":{"commands":[
      {"type":"updateElements","payload":{"updates":[
        {"trackId":"t","elementId":"tx","params":{"content":null,"volume":0.5},"transitions":[{"type":"wipe-left"}]},
        {"trackId":"main","elementId":"v2","transitions":[{"type":"cross-dissolve","duration":0.5,"direction":"in","enabled":true}]}]}},
      {"type":"updateProjectSettings","payload":{"masterVolume":0.8}}]}})";
  auto answer = call(state, "editor_apply_command",
                     R"({"args":{"project":)" + kProject + R"(,"command":)" + command + "}}");
  ASSERT_TRUE(answer) << answer.error();
  auto doc = json::parse_value(*answer);
  ASSERT_TRUE(doc);
  const auto& p = (*doc)["project"];
  const auto& scene = p["scenes"][0]["tracks"];
  // The element began with content "hi". Comparing the whole object proves both halves: content is
  // gone and volume was added.
  EXPECT_EQ(scene["overlay"][0]["elements"][0]["params"], json::parse_value(R"({"volume":0.5})").value());
  EXPECT_FALSE(scene["overlay"][0]["elements"][0].contains("transitions"));
  // Index 1 is v2, the second video on the main track; its patch has no parameters and changes
  // only the transitions.
  EXPECT_EQ(scene["main"]["elements"][1]["transitions"][0]["type"], "cross-dissolve");
  EXPECT_EQ(p["settings"]["masterVolume"], 0.8);
}

#ifdef VORNELO_CLI
// The same through the probe program, one process for all calls, as the window will call them.
TEST(AllKinds, ThroughTheProbe) {
  // The script is a single JSON array. Each kind's entry ends in a comma, and the placement
  // request added after the loop closes the array without one.
  std::string script = "[";
  for (const Kind& k : kKinds) {
    // The four braces close, from the inside out, the command, the inner args, the outer args and
    // the script entry.
    script += R"({"cmd":"editor_apply_command","args":{"args":{"project":)" + kProject +
              R"(,"command":{"type":")" + k.type + R"(","payload":)" + k.payload + "}}}},";
  }
  script +=
      R"({"cmd":"editor_resolve_placement","args":{"args":{"tracks":{"overlay":[],"main":{"id":"m","type":"video","name":"M","elements":[]},"audio":[]},"timeSpans":[],"strategy":{"type":"alwaysNew","position":"default"},"trackType":"audio"}}}])";
  // The process id in the name keeps test runs going on at the same time from overwriting each
  // other's script.
  const std::string path =
      ::testing::TempDir() + "/all-kinds-" + std::to_string(getpid()) + ".json";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the probe opens it.
  std::ofstream(path, std::ios::binary) << script;

  FILE* pipe = popen((ec::test::probe() + " invoke --script " + path).c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string all;
  char buf[65536];
  // Read to the end before pclose, so the probe never stalls on a full pipe while the test waits
  // for it to exit.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, n);
  // The probe's exit status, where 0 means a normal end. EXPECT lets the script file be removed
  // even when this fails.
  EXPECT_EQ(pclose(pipe), 0);
  std::remove(path.c_str());

  std::vector<std::string> lines;
  std::size_t from = 0;
  // Only text ended by a newline counts as a line: "a\nb" would give one line, so the last answer
  // needs its newline too.
  for (std::size_t at; (at = all.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(all.substr(from, at - from));
  // One answer per kind plus the placement answer: 38 + 1 = 39. This must be an ASSERT, because
  // the loop below indexes lines by kind.
  ASSERT_EQ(lines.size(), std::size(kKinds) + 1);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // An error text in place of a project fails here, with the line printed.
    EXPECT_EQ(lines[i].rfind(R"({"project":)", 0), 0u) << kKinds[i].type << ": " << lines[i];
    EXPECT_NE(lines[i].find(kKinds[i].expect), std::string::npos) << kKinds[i].type;
  }
  // With no overlay tracks the main track is index 0, so a new audio track goes in at 1. The scene
  // is given in the request itself, so the edits before it have no bearing on the answer.
  EXPECT_EQ(lines.back(),
            R"({"kind":"newTrack","insert_index":1,"insert_position":null,"track_type":"audio"})");
}
#endif

}  // namespace
