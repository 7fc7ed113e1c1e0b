// The kept road: a request that sends back the text of the last answer is applied to the typed
// document kept from that answer. Every answer, undo and redo must be byte for byte what the
// ordinary road (parse the request, read the document) gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor-commands/apply.h"
#include "editor-commands/commands.h"
#include "json/json.h"
#include "support.h"

namespace editor_commands {
namespace {

using namespace test;

// Two scenes; element params hold a float 1.0 beside an integer 1, whose kinds must survive.
std::string make_project(const std::string& id) {
  // The closing check of the mixed session searches for this exact text, and another test rewrites
  // its "gain":1.0, so a change here must be repeated there. Only tx and v1 carry it; v2 and i1 do
  // not.
  const std::string params = R"("params":{"gain":1.0,"steps":1})";
  return project({scene("s1",
                        tracks({track("text", "t", {el("text", "tx", "Title", 0, 1000000, params)})},
                               track("video", "main",
                                     {el("video", "v1", "A", 0, 1000000, params),
                                      el("video", "v2", "B", 1000000, 1000000),
                                      el("image", "i1", "I", 2000000, 500000)}),
                               {track("audio", "a",
                                      {el("audio", "au", "Music", 0, 1000000)})}),
                        true, "One"),
                  scene("s2", tracks({}, track("video", "m2", {}), {}), false, "Two")},
                 "s1", R"("metadata":{"id":")" + id +
                           R"(","name":"P","duration":0,"createdAt":"c","updatedAt":"u"})");
}

// A mix of every sort of edit, including ones that fail (alone or inside a batch) once the
// elements they name are gone.
const std::vector<std::string> kCommands = {
    R"({"type":"setElementMuted","payload":{"trackId":"main","elementId":"v1","muted":true}})",
    R"({"type":"setElementMuted","payload":{"trackId":"main","elementId":"v1","muted":false}})",
    R"({"type":"trimElement","payload":{"trackId":"main","elementId":"v2","trimStart":7,"trimEnd":8}})",
    R"({"type":"splitElements","payload":{"elements":[{"trackId":"main","elementId":"v1"}],"splitTime":500000,"retainSide":"both"}})",
    R"({"type":"duplicateElements","payload":{"elements":[{"trackId":"main","elementId":"i1"}]}})",
    R"({"type":"deleteElements","payload":{"elements":[{"trackId":"main","elementId":"v2"}]}})",
    R"({"type":"insertElement","payload":{"element":{"type":"image","startTime":3000000,"mediaId":"m9"},"placement":{"mode":"firstAvailable"}}})",
    R"({"type":"addText","payload":{"startTime":0,"duration":10,"content":"hello"}})",
    R"({"type":"moveElements","payload":{"moves":[{"sourceTrackId":"main","targetTrackId":"main","elementId":"i1","newStartTime":4000000}],"createTracks":[]}})",
    R"({"type":"fadeElement","payload":{"trackId":"main","elementId":"v1","duration":500000,"direction":"in"}})",
    R"({"type":"changeSpeed","payload":{"trackId":"main","elementId":"v1","speed":1.5}})",
    R"({"type":"addKeyframe","payload":{"trackId":"main","elementId":"v1","propertyPath":"opacity","time":9,"value":0.25}})",
    R"({"type":"applyEffect","payload":{"trackId":"main","elementId":"v1","effectType":"glow","params":{"amount":1.0,"n":1}}})",
    R"({"type":"addBookmark","payload":{"time":50000}})",
    R"({"type":"groupElements","payload":{"elements":[{"trackId":"main","elementId":"v1"},{"trackId":"a","elementId":"au"}]}})",
    R"({"type":"alignElements","payload":{"elements":[{"trackId":"main","elementId":"i1"},{"trackId":"a","elementId":"au"}],"alignment":"start"}})",
    R"({"type":"lockTrack","payload":{"trackId":"a","locked":true}})",
    R"({"type":"addScene","payload":{"name":"Three"}})",
    R"({"type":"setActiveScene","payload":{"sceneId":"s1"}})",
    R"({"type":"updateProjectSettings","payload":{"fps":{"numerator":25,"denominator":1}}})",
    R"({"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":7}},{"type":"trimElement","payload":{"trackId":"main","elementId":"v2","trimStart":1,"trimEnd":1}}]}})",
    R"({"type":"batch","payload":{"commands":[{"type":"setElementMuted","payload":{"trackId":"main","elementId":"v1","muted":true}},{"type":"removeEffect","payload":{"trackId":"main","elementId":"v1","effectId":"nope"}}]}})",
    R"({"type":"nope","payload":{}})",
};

// `more` is pasted in raw after the command, so it must bring its own leading comma, as in
// ,"skipHistory":true. The document is pasted in byte for byte too, which is what lets a request
// repeat an answer's text exactly.
std::string request(const std::string& doc, const std::string& command,
                    const std::string& more = "") {
  return "{\"args\":{\"project\":" + doc + ",\"command\":" + command + more + "}}";
}

// The "project" member of an answer, as the page keeps it: the text exactly as it came.
std::string project_text(const std::string& answer) {
  auto doc = json::Doc::parse(answer);
  EXPECT_TRUE(doc) << doc.error();
  auto p = doc->root().find("project");
  // begin() and end() are used as offsets into the answer, so this cuts out the original bytes.
  // Writing the node out again could change spacing or number forms, and the next request would
  // then no longer match the last answer.
  return answer.substr(p->begin(), p->end() - p->begin());
}

// Folds success and failure into one string, so a single comparison of two roads covers the answer
// text, the error text and which of the two it was.
std::string outcome(const json::Result<std::string>& r) {
  return r ? *r : "error: " + r.error();
}

// One editor as the page drives it. `kept` sends requests the way the window's channel does
// (the kept road first); otherwise every request is parsed and read.
struct Page {
  explicit Page(bool kept_road) : kept(kept_road) {}
  bool kept;
  // `state` is built from `ids` and `clock`, and members are initialised in declaration order, so
  // these two must stay above it. Each page owns its own pair: two pages doing the same work draw
  // the same ids, and their answers can be compared as text.
  SequentialIds ids;
  FixedClock clock;
  EditorState state{ids, clock};
  // Counts requests the kept road took on, whether the result inside was an answer or an error.
  int kept_answers = 0;

  json::Result<std::string> send(const std::string& name, const std::string& text) {
    if (kept && name == "editor_apply_command") {
      // An empty return means the kept road declines, and control falls through to the parse
      // below. A declined attempt must leave nothing behind that changes an answer, since the same
      // text is then run in full.
      if (auto r = apply_kept(state, text)) {
        ++kept_answers;
        return std::move(*r);
      }
    }
    auto doc = json::Doc::parse(text);
    if (!doc) return json::Error{doc.error()};
    return invoke(state, name, doc->root(), doc->text());
  }
  // Also serves for eviction, whose request has the same shape. `id` is not escaped, so it must
  // hold no quotes or backslashes. `send` tries the kept road for editor_apply_command only, so
  // these requests are always parsed.
  json::Result<std::string> history(const std::string& name, const std::string& id) {
    return send(name, "{\"args\":{\"projectId\":\"" + id + "\"}}");
  }
};

// A kept document counts only while its `kept_for` still equals what the history shows; a project
// without a history entry gives false. The tests use this to make sure there was something to
// match before they expect a refusal.
bool has_kept(EditorState& state, const std::string& id) {
  bool kept = false;
  state.histories.with([&](HistoryMap& map) {
    auto it = map.find(id);
    kept = it != map.end() && it->second.kept && it->second.kept_for == it->second.shown;
  });
  return kept;
}

// Both pages get the same text at each step, and one `doc` is carried forward for the two of them.
// That is sound because the step's ASSERT has already shown their answers equal.
TEST(KeptRoad, SameAnswersAsTheOrdinaryRoadOverAMixedSession) {
  Page warm(true), cold(false);
  std::string doc = make_project("p1");
  // A fixed seed makes each run play the same session, so a failing step number can be reproduced.
  // Adding a command or another draw changes the whole sequence, and with it the count checked at
  // the end.
  std::uint64_t rng = 12345;
  auto next = [&](std::uint64_t n) {
    rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods (the lowest just alternates), so
    // the top 31 bits are used for the remainder.
    return (rng >> 33) % n;
  };
  for (int step = 0; step < 400; ++step) {
    // Out of 20: 0 and 1 undo, 2 redoes, 3 sends the document reformatted, 4 sends it as first
    // opened, 5 skips history, and 6 to 19 are plain edits.
    const std::uint64_t pick = next(20);
    json::Result<std::string> w = json::Error{""}, c = json::Error{""};
    if (pick < 3) {
      const char* name = pick == 2 ? "editor_redo" : "editor_undo";
      w = warm.history(name, "p1");
      c = cold.history(name, "p1");
    } else {
      const std::string& command = kCommands[next(kCommands.size())];
      std::string sent = doc;
      if (pick == 3) {
        // Now and then the document comes back reformatted (another window): the ordinary
        // road on both sides, and an undo later answers its compact form.
        sent = json::to_text(json::Doc::parse(doc)->root(), json::Style::Pretty);
      } else if (pick == 4) {
        // This also brings back v1, v2 and i1 after earlier deletes, so commands that had begun to
        // fail find their elements again.
        sent = make_project("p1");  // the document as first opened
      }
      const std::string more = pick == 5 ? ",\"skipHistory\":true" : "";
      w = warm.send("editor_apply_command", request(sent, command, more));
      c = cold.send("editor_apply_command", request(sent, command, more));
    }
    ASSERT_EQ(outcome(w), outcome(c)) << "step " << step;
    // After an error the page still holds the last good text, so the next request sends that one
    // again.
    if (w) doc = project_text(*w);
  }
  // Without this floor the test would pass even if the kept road declined everything. About 17 in
  // 20 of the 400 steps are edits, some 340, less those sent in another form.
  EXPECT_GT(warm.kept_answers, 150);
  EXPECT_EQ(cold.kept_answers, 0);
  // Equal counts show that the kept road draws no id more or less than the ordinary one, even
  // where the answer would not reveal it.
  EXPECT_EQ(warm.ids.count, cold.ids.count);
  // Free values keep their number kinds through every road.
  EXPECT_NE(doc.find(R"("params":{"gain":1.0,"steps":1})"), std::string::npos) << doc;
}

TEST(KeptRoad, OnlyTheExactTextOfTheLastAnswerIsKept) {
  const std::string mute =
      R"({"type":"setElementMuted","payload":{"trackId":"main","elementId":"v1","muted":true}})";
  struct Case {
    const char* what;
    std::string (*change)(std::string);
  };
  // Each length given to replace must equal that of the text searched for: "duration":500000 is 17
  // characters, and only i1 has that duration. The searches rely on the compact form without
  // blanks; a text not found would make replace throw.
  const Case cases[] = {
      {"a name one byte different",
       [](std::string d) { return d.replace(d.find("\"name\":\"B\""), 10, "\"name\":\"C\""); }},
      {"a number one byte different",
       [](std::string d) { return d.replace(d.find("\"duration\":500000"), 17, "\"duration\":500001"); }},
      {"a blank added", [](std::string d) { return d.insert(1, " "); }},
      {"the float written as an integer",
       [](std::string d) { return d.replace(d.find("\"gain\":1.0"), 10, "\"gain\":1"); }},
  };
  // New pages for each case, because a case ends by keeping the changed text.
  for (const Case& k : cases) {
    Page warm(true), cold(false);
    auto first = warm.send("editor_apply_command", request(make_project("p1"), mute));
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(cold.send("editor_apply_command", request(make_project("p1"), mute)));
    ASSERT_TRUE(has_kept(warm.state, "p1"));
    const std::string changed = k.change(project_text(*first));
    ASSERT_NE(changed, project_text(*first)) << k.what;
    const std::string text = request(changed, mute);
    // Asked directly first, then again inside `send`, while the cold page runs the text once.
    // Equal outcomes show that the refused attempt left no trace in the answer.
    EXPECT_FALSE(apply_kept(warm.state, text)) << k.what;
    EXPECT_EQ(outcome(warm.send("editor_apply_command", text)),
              outcome(cold.send("editor_apply_command", text)))
        << k.what;
    // The edit of the changed text is kept in its turn.
    EXPECT_TRUE(has_kept(warm.state, "p1")) << k.what;
  }
}

TEST(KeptRoad, RequestsThatAreNotPlainEditsTakeTheOrdinaryRoad) {
  const std::string mute =
      R"({"type":"setElementMuted","payload":{"trackId":"main","elementId":"v1","muted":true}})";
  Page warm(true), cold(false);
  auto first = warm.send("editor_apply_command", request(make_project("p1"), mute));
  ASSERT_TRUE(cold.send("editor_apply_command", request(make_project("p1"), mute)));
  // When the loop starts this is exactly the last answer's text, so what differs is the request
  // around it: a command without payload, a null flag, a second project, a missing last brace, a
  // second args.
  const std::string doc = project_text(*first);
  // Each is refused or read by the ordinary road, with its own texts.
  const std::string texts[] = {
      request(doc, R"({"type":"setElementMuted"})"),
      request(doc, mute, R"(,"skipHistory":null)"),
      request(doc, mute, R"(,"project":{})"),
      "{\"args\":{\"project\":" + doc + ",\"command\":" + mute + "}",
      "{\"args\":{\"project\":" + doc + ",\"command\":" + mute + "},\"args\":{}}",
  };
  for (const std::string& t : texts) {
    // The texts all start with the same long document, so the last 60 characters are what tells
    // them apart in a failure message.
    EXPECT_FALSE(apply_kept(warm.state, t)) << t.substr(t.size() - 60);
    EXPECT_EQ(outcome(warm.send("editor_apply_command", t)),
              outcome(cold.send("editor_apply_command", t)));
  }
}

TEST(KeptRoad, EvictionDropsTheKeptProject) {
  const std::string mute =
      R"({"type":"setElementMuted","payload":{"trackId":"main","elementId":"v1","muted":true}})";
  Page warm(true), cold(false);
  auto first = warm.send("editor_apply_command", request(make_project("p1"), mute));
  ASSERT_TRUE(first);
  ASSERT_TRUE(cold.send("editor_apply_command", request(make_project("p1"), mute)));
  ASSERT_EQ(outcome(warm.history("editor_evict_history", "p1")), "true");
  ASSERT_EQ(outcome(cold.history("editor_evict_history", "p1")), "true");
  // The very text that would have matched before the eviction, so the refusal can only come from
  // the dropped entry.
  const std::string text = request(project_text(*first), mute);
  EXPECT_FALSE(apply_kept(warm.state, text));
  auto again = warm.send("editor_apply_command", text);
  EXPECT_EQ(outcome(again), outcome(cold.send("editor_apply_command", text)));
  EXPECT_EQ(warm.kept_answers, 0);
  // A fresh history: one step to undo, and it answers the document as sent.
  auto undone = warm.history("editor_undo", "p1");
  ASSERT_TRUE(undone);
  EXPECT_EQ(project_text(*undone), project_text(*first));
  // canUndo is false because the edit made before the eviction is no longer a step; had the old
  // history survived, one more undo would remain.
  EXPECT_NE(undone->find(R"("canUndo":false,"canRedo":true)"), std::string::npos);
}

TEST(KeptRoad, EachProjectKeepsItsOwnDocument) {
  const std::string mute =
      R"({"type":"setElementMuted","payload":{"trackId":"main","elementId":"v1","muted":true}})";
  const std::string trim =
      R"({"type":"trimElement","payload":{"trackId":"main","elementId":"v2","trimStart":7,"trimEnd":8}})";
  Page warm(true), cold(false);
  std::string docs[2] = {make_project("p1"), make_project("p2")};
  for (int round = 0; round < 3; ++round) {
    // The projects take turns, so each edit follows one of the other project. A single shared slot
    // would miss every time.
    for (int i = 0; i < 2; ++i) {
      const std::string text = request(docs[i], round % 2 ? trim : mute);
      auto w = warm.send("editor_apply_command", text);
      ASSERT_EQ(outcome(w), outcome(cold.send("editor_apply_command", text)));
      docs[i] = project_text(*w);
    }
    EXPECT_TRUE(has_kept(warm.state, "p1"));
    EXPECT_TRUE(has_kept(warm.state, "p2"));
  }
  // Six edits in all: the first of each project has nothing kept to match, and the two later
  // rounds give 2 x 2 = 4.
  EXPECT_EQ(warm.kept_answers, 4);
  // Undo one project: the other's kept document still serves its next edit.
  auto undone = warm.history("editor_undo", "p1");
  ASSERT_EQ(outcome(undone), outcome(cold.history("editor_undo", "p1")));
  const std::string text = request(docs[1], mute);
  EXPECT_TRUE(apply_kept(warm.state, text));
}

}  // namespace
}  // namespace editor_commands
