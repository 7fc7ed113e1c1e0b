// editor_apply_command, editor_undo, editor_redo and editor_evict_history as the interface
// calls them: argument objects in, answer texts out.

#include <gtest/gtest.h>

#include <stdexcept>

#include "editor-commands/commands.h"
#include "support.h"

namespace editor_commands {
namespace {

using namespace test;

// A fresh harness per test keeps histories apart. state is built from ids and clock, so both must
// be declared before it: members are initialised in declaration order.
struct Harness {
  SequentialIds ids;
  FixedClock clock;
  EditorState state{ids, clock};

  // A text that fails to parse comes back as the same error kind as a refused command, but with
  // the parser's bare message and no "invalid args" or "invalid command" prefix.
  json::Result<std::string> call(const std::string& name, const std::string& arguments) {
    auto doc = json::Doc::parse(arguments);
    if (!doc) return json::Error{doc.error()};
    return invoke(state, name, doc->root(), doc->text());
  }
  // project and command are pasted in as raw JSON, not quoted, so a test can pass "[]" or "null"
  // as the project. more lands inside args and must bring its own leading comma.
  json::Result<std::string> apply(const std::string& project, const std::string& command,
                                    const std::string& more = "") {
    return call("editor_apply_command", "{\"args\":{\"project\":" + project +
                                            ",\"command\":" + command + more + "}}");
  }
  // The id is pasted between quotes without escaping, so it must hold no quote or backslash. The
  // default, p1, is the id kDoc carries.
  json::Result<std::string> history(const std::string& name, const std::string& id = "p1") {
    return call(name, "{\"args\":{\"projectId\":\"" + id + "\"}}");
  }
};

// The "project" member of an answer, as text.
std::string project_of(const std::string& answer) {
  auto doc = json::Doc::parse(answer);
  // EXPECT rather than ASSERT, since ASSERT returns from the function without a value and this one
  // returns a string.
  EXPECT_TRUE(doc);
  return json::to_text(*doc->root().find("project"));
}

// The cut is made in the raw answer at the offset where the project value ends, so expected tails
// start with a comma and the comparison covers key order and spacing too.
std::string tail_of(const std::string& answer) {  // everything after the project
  auto doc = json::Doc::parse(answer);
  return answer.substr(doc->root().find("project")->end());
}

// One main video track m holding one element e, from 0 for 10 ticks. The mute commands below name
// exactly this pair.
const std::string kDoc = project_with(tracks({}, track("video", "m", {el("video", "e", "Clip", 0, 10)}), {}));
const std::string kUnmute =
    R"({"type":"setElementMuted","payload":{"trackId":"m","elementId":"e","muted":false}})";

// The three commands show the three shapes of tail: with a selection, with a created scene id, and
// with the flags alone.
TEST(ApplyCommand, AnswerKeysAndOrder) {
  Harness h;
  auto r = h.apply(kDoc, kMute);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->starts_with("{\"project\":{"));
  EXPECT_EQ(tail_of(*r),
            ",\"selection\":{\"selectedElements\":[{\"trackId\":\"m\",\"elementId\":\"e\"}],"
            "\"selectedKeyframes\":[],\"keyframeSelectionAnchor\":null,\"selectedMaskPoints\":null},"
            "\"canUndo\":true,\"canRedo\":false}");
  // The project is the document as written back: model keys in byte order, compact.
  auto p = read_project_text(kDoc);
  Env env;
  // The expected project comes from running the same command straight on the model, without
  // history, so the test ties the answer to the handler and not to a fixed text.
  ASSERT_TRUE(test::apply(p, kMute, env));
  EXPECT_EQ(project_of(*r), text_of(p));

  r = h.apply(kDoc, R"({"type":"addScene","payload":{"name":"n"}})");
  ASSERT_TRUE(r);
  // The scene gets the first id of the source, which also shows that muting, applied before it on
  // the same harness, drew none.
  EXPECT_EQ(tail_of(*r), ",\"createdSceneId\":\"" + SequentialIds::nth(1) +
                             "\",\"canUndo\":true,\"canRedo\":false}");
  r = h.apply(kDoc, R"({"type":"closeGap","payload":{"trackId":"m"}})");
  EXPECT_EQ(tail_of(*r), ",\"canUndo\":true,\"canRedo\":false}");
}

// Several cases carry two faults at once, and the error that comes back shows which check is
// earlier: the project id, then the rest of the project, then the command, then applying it.
TEST(ApplyCommand, ChecksRunInOrder) {
  Harness h;
  struct Case {
    std::string project, command, want;
  };
  const std::string bad_cmd = R"({"type":"nope","payload":{}})";
  const std::vector<Case> cases = {
      {R"({"metadata":{"id":7}})", bad_cmd, "project.metadata.id is required"},
      {R"({"metadata":{"id":null}})", kMute, "project.metadata.id is required"},
      {R"({"metadata":[]})", kMute, "project.metadata.id is required"},
      {"[]", kMute, "project.metadata.id is required"},
      {"null", kMute, "project.metadata.id is required"},
      {R"({"metadata":{"id":"p"}})", bad_cmd, "invalid project: missing field `name`"},
      {kDoc, bad_cmd,
       "invalid command: unknown variant `nope`, expected one of `insertElement`, `addText`, "
       "`splitElements`, `deleteElements`, `duplicateElements`, `moveElements`, `trimElement`, "
       "`fadeElement`, `changeSpeed`, `reverseClip`, `slipClip`, `rollEdit`, `setSpeedCurve`, "
       "`updateElements`, `batch`, `addBookmark`, `removeBookmark`, `renameBookmark`, "
       "`moveBookmark`, `applyEffect`, `removeEffect`, `addKeyframe`, `removeKeyframe`, "
       "`setElementMuted`, `setElementLoop`, `freezeFrame`, `detachAudio`, `closeGap`, "
       "`soloTrack`, `lockTrack`, `groupElements`, `ungroupElements`, `alignElements`, "
       "`addScene`, `deleteScene`, `renameScene`, `setActiveScene`, `updateProjectSettings`"},
      {kDoc, R"({"type":"setElementMuted","payload":{"trackId":"m","elementId":"zz","muted":true}})",
       "element not found: zz on m"},
  };
  for (const Case& c : cases) {
    auto r = h.apply(c.project, c.command);
    ASSERT_FALSE(r) << c.project;
    EXPECT_EQ(r.error(), c.want);
  }
  // No failed call created or changed a history.
  EXPECT_EQ(h.history("editor_evict_history").value(), "false");
  // "p" is the id of the case whose project has no name: it passed the id check but failed on
  // reading. p1 above covers the two cases that got as far as the command.
  EXPECT_EQ(h.history("editor_evict_history", "p").value(), "false");
}

TEST(ApplyCommand, ArgumentErrors) {
  Harness h;
  struct Case {
    std::string name, arguments, want;
  };
  // Errors in the arguments name both the top-level key and the command, so the missing-key
  // message repeats the command name after this prefix.
  const std::string A = "invalid args `args` for command `editor_apply_command`: ";
  const std::vector<Case> cases = {
      {"editor_apply_command", "{}",
       A + "command editor_apply_command missing required key args"},
      {"editor_apply_command", R"({"args":{"command":1}})", A + "missing field `project`"},
      {"editor_apply_command", R"({"args":{"project":{}}})", A + "missing field `command`"},
      {"editor_apply_command", R"({"args":{"project":{},"command":{},"skipHistory":null}})",
       A + "invalid type: null, expected a boolean"},
      {"editor_apply_command", R"({"args":{"project":{},"command":{},"skipHistory":1}})",
       A + "invalid type: integer `1`, expected a boolean"},
      {"editor_apply_command", R"({"args":{"project":{},"project":{},"command":{}}})",
       A + "duplicate field `project`"},
      {"editor_apply_command", R"({"args":5})",
       A + "invalid type: integer `5`, expected struct EditorApplyCommandArgs"},
      {"editor_undo", R"({"args":{}})",
       "invalid args `args` for command `editor_undo`: missing field `projectId`"},
      {"editor_redo", R"({"args":{"projectId":3}})",
       "invalid args `args` for command `editor_redo`: invalid type: integer `3`, expected a string"},
      {"editor_evict_history", R"({"args":["p","q"]})",
       "invalid args `args` for command `editor_evict_history`: invalid length 2, expected fewer "
       "elements in array"},
      {"editor_evict_history", R"({"args":[]})",
       "invalid args `args` for command `editor_evict_history`: invalid length 0, expected struct "
       "EditorHistoryArgs with 1 element"},
      {"editor_undo", R"({"rags":{}})",
       "invalid args `args` for command `editor_undo`: command editor_undo missing required key args"},
  };
  for (const Case& c : cases) {
    // Uses call, not apply or history, because those helpers always build a well-formed args
    // object.
    auto r = h.call(c.name, c.arguments);
    ASSERT_FALSE(r) << c.arguments;
    EXPECT_EQ(r.error(), c.want);
  }
  // A repeated top-level key keeps its last value; the array form and extra keys read.
  auto r = h.call("editor_evict_history", R"({"args":{"projectId":3},"args":["p1"]})");
  // Had the first args counted, its integer id would be refused. Inside args the rule is the
  // opposite: a repeated project is a duplicate field error, as in the cases above.
  EXPECT_EQ(r.value(), "false");
  r = h.call("editor_undo", R"({"args":{"projectId":"p1","other":1}})");
  EXPECT_EQ(r.error(), "nothing to undo");
  // skipHistory absent means false; "id": "" is a key of its own.
  std::string doc = kDoc;
  // 9 is the length of "id":"p1" with its quotes, so exactly the key and value are swapped for an
  // empty id.
  doc.replace(doc.find("\"id\":\"p1\""), 9, "\"id\":\"\"");
  ASSERT_TRUE(h.apply(doc, kMute));
  // The edit is found under the empty id while p1 still has nothing to undo, so an empty id is
  // neither refused nor mapped to another project.
  EXPECT_TRUE(h.history("editor_undo", ""));
  EXPECT_EQ(h.history("editor_undo").error(), "nothing to undo");
}

TEST(ApplyCommand, DeeplyNestedBatchesAreRefusedWhenRead) {
  Harness h;
  // Built in memory, where no parser bounded the nesting.
  json::Value cmd = *json::parse_value(kMute);
  // Each turn moves the command built so far into a new batch, adding three levels: the batch
  // object, its payload and the commands array. 300 turns give over 900 levels.
  for (int i = 0; i < 300; ++i) {
    json::Value payload = json::Value::object();
    payload["commands"] = json::Value::array({std::move(cmd)});
    json::Value batch = json::Value::object();
    batch["type"] = "batch";
    batch["payload"] = std::move(payload);
    cmd = std::move(batch);
  }
  json::Value args = json::Value::object();
  args["project"] = *json::parse_value(kDoc);
  args["command"] = std::move(cmd);
  json::Value arguments = json::Value::object();
  arguments["args"] = std::move(args);
  // This form of invoke takes a value alone, with no source text, so the parser's own nesting
  // limit never comes into play and the command reader has to stop the recursion.
  auto r = invoke(h.state, "editor_apply_command", arguments);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid command: recursion limit exceeded");
  // From text the body itself is refused past 127 levels.
  std::string deep = kMute;
  // At three levels a turn, 43 turns already reach 129, past the 127 allowed; 60 leave a clear
  // margin.
  for (int i = 0; i < 60; ++i) deep = R"({"type":"batch","payload":{"commands":[)" + deep + "]}}";
  r = h.apply(kDoc, deep);
  ASSERT_FALSE(r);
  // Only the start is compared, as the column depends on the length of the text. The missing
  // "invalid command" prefix shows that parsing failed before any command was looked up.
  EXPECT_TRUE(r.error().starts_with("recursion limit exceeded at line 1 column ")) << r.error();
}

TEST(ApplyCommand, SkipHistory) {
  Harness h;
  auto r = h.apply(kDoc, kMute, ",\"skipHistory\":true");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ends_with("\"canUndo\":false,\"canRedo\":false}"));
  EXPECT_EQ(h.history("editor_evict_history").value(), "true");  // an empty history was made

  // A recorded edit and its undo leave one entry to redo, which the skipped edit below must not
  // drop.
  ASSERT_TRUE(h.apply(kDoc, kMute));
  ASSERT_TRUE(h.history("editor_undo"));
  r = h.apply(kDoc, kUnmute, ",\"skipHistory\":true");
  // A recorded edit would have cleared the redo list here; a skipped one leaves both lists as they
  // were.
  EXPECT_TRUE(r->ends_with("\"canUndo\":false,\"canRedo\":true}"));
  auto redo = h.history("editor_redo");
  ASSERT_TRUE(redo);
  // Redo gives the stored result of the first edit, muted, and takes no account of the unmute
  // applied outside history.
  EXPECT_NE(redo->find("\"muted\":true"), std::string::npos);
}

TEST(ApplyCommand, UnknownKeysLeaveTheAnswerButComeBackWithUndo) {
  Harness h;
  std::string doc = kDoc;
  // Inserting before the last character relies on the document ending in its closing brace.
  doc.insert(doc.size() - 1, ",\"mystery\":{\"b\":1,\"a\":2.0}");
  auto r = h.apply(doc, kMute);
  ASSERT_TRUE(r);
  // The answer is written from the model, which does not keep the unknown key, while the
  // before-snapshot is taken from the received document.
  EXPECT_EQ(r->find("mystery"), std::string::npos);
  auto u = h.history("editor_undo");
  ASSERT_TRUE(u);
  // The snapshot is compact with its keys in byte order, so a comes before b, and 2.0 stays a
  // decimal.
  EXPECT_NE(u->find("\"mystery\":{\"a\":2.0,\"b\":1}"), std::string::npos);
  auto expect_doc = json::parse_value(doc);
  EXPECT_EQ(project_of(*u), json::to_text(*expect_doc));
  EXPECT_TRUE(u->ends_with(",\"canUndo\":false,\"canRedo\":true}"));
}

TEST(ApplyCommand, BeforeSnapshotIsTheDocumentAsReceivedInCompactForm) {
  Harness h;
  // substr(1) drops the opening brace of kDoc, which the new spaced start supplies.
  std::string spaced = "{ \"zz\": [1, 2.50, {\"k\": null}],\n" + kDoc.substr(1);
  ASSERT_TRUE(h.apply(spaced, kMute));
  auto u = h.history("editor_undo");
  ASSERT_TRUE(u);
  EXPECT_EQ(project_of(*u), json::to_text(*json::parse_value(spaced)));
  EXPECT_NE(u->find("\"zz\":[1,2.5,{\"k\":null}]"), std::string::npos);
}

TEST(ApplyCommand, AFailedRequestLeavesTheFlagsOfTheNext) {
  Harness a, b;
  // b is the control: both harnesses reach the same state, with one edit undone, and only a then
  // gets the failing request.
  for (Harness* h : {&a, &b}) {
    ASSERT_TRUE(h->apply(kDoc, kMute));
    ASSERT_TRUE(h->history("editor_undo"));
  }
  // The first item mutes without trouble and the second fails on a missing track, so the request
  // breaks off halfway, after a change was already made.
  ASSERT_FALSE(a.apply(kDoc, R"({"type":"batch","payload":{"commands":[)" + kMute +
                                 R"(,{"type":"closeGap","payload":{"trackId":"zz"}}]}})"));
  auto ra = a.apply(kDoc, kUnmute, ",\"skipHistory\":true");
  auto rb = b.apply(kDoc, kUnmute, ",\"skipHistory\":true");
  EXPECT_EQ(tail_of(*ra), tail_of(*rb));
  EXPECT_TRUE(ra->ends_with("\"canUndo\":false,\"canRedo\":true}"));
}

TEST(History, UndoRedoWalkTheStoredSnapshots) {
  Harness h;
  auto first = h.apply(kDoc, kMute);
  const std::string after1 = project_of(*first);
  // The first answer's project is sent back as the next input, as a client would do, which makes
  // the two steps join up.
  auto second = h.apply(after1, R"({"type":"reverseClip","payload":{"trackId":"m","elementId":"e"}})");
  const std::string after2 = project_of(*second);
  EXPECT_TRUE(second->ends_with("\"canUndo\":true,\"canRedo\":false}"));

  auto u1 = h.history("editor_undo");
  EXPECT_EQ(project_of(*u1), after1);  // the second edit's before equals the first's after
  EXPECT_TRUE(u1->ends_with(",\"canUndo\":true,\"canRedo\":true}"));
  auto u2 = h.history("editor_undo");
  EXPECT_EQ(project_of(*u2), json::to_text(*json::parse_value(kDoc)));
  EXPECT_TRUE(u2->ends_with(",\"canUndo\":false,\"canRedo\":true}"));
  EXPECT_EQ(h.history("editor_undo").error(), "nothing to undo");
  auto r1 = h.history("editor_redo");
  EXPECT_EQ(project_of(*r1), after1);
  EXPECT_TRUE(r1->ends_with(",\"canUndo\":true,\"canRedo\":true}"));
  auto r2 = h.history("editor_redo");
  EXPECT_EQ(project_of(*r2), after2);
  // Undo and redo answers hold only the project and the two flags, with no selection, so the whole
  // text can be compared.
  EXPECT_EQ(*r2, "{\"project\":" + after2 + ",\"canUndo\":true,\"canRedo\":false}");
  EXPECT_EQ(h.history("editor_redo").error(), "nothing to redo");

  // Undo, then a new recorded edit: the redo list is gone.
  ASSERT_TRUE(h.history("editor_undo"));
  // The undo above left an entry to redo, and after1 is the document it returned, so this edit
  // continues from the current state.
  ASSERT_TRUE(h.apply(after1, kUnmute));
  EXPECT_EQ(h.history("editor_redo").error(), "nothing to redo");
}

TEST(History, LimitOfAHundred) {
  Harness h;
  std::string doc = kDoc;
  // One edit more than the limit, alternately mute and unmute, each on the result of the one
  // before.
  for (int i = 0; i < 101; ++i) {
    auto r = h.apply(doc, i % 2 ? kUnmute : kMute);
    ASSERT_TRUE(r);
    doc = project_of(*r);
  }
  // All hundred kept steps undo and the next call finds none, so the 101st edit pushed out the
  // oldest one.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(h.history("editor_undo")) << i;
  EXPECT_EQ(h.history("editor_undo").error(), "nothing to undo");
  // The oldest left is the second edit's before: the first edit's after (muted).
  auto r = h.history("editor_redo");
  ASSERT_TRUE(r);
  // With the redo just above, these 99 make up the hundred that were undone.
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(h.history("editor_redo"));
  EXPECT_EQ(h.history("editor_redo").error(), "nothing to redo");
}

TEST(History, UnknownProjectsAndEviction) {
  Harness h;
  EXPECT_EQ(h.history("editor_undo", "never").error(), "nothing to undo");
  EXPECT_EQ(h.history("editor_redo", "never").error(), "nothing to redo");
  // Still false after the undo and redo on this id: asking for a missing history does not create
  // one, unlike an edit with skipHistory.
  EXPECT_EQ(h.history("editor_evict_history", "never").value(), "false");

  ASSERT_TRUE(h.apply(kDoc, kMute));
  ASSERT_TRUE(h.history("editor_undo"));
  EXPECT_EQ(h.history("editor_undo").error(), "nothing to undo");
  EXPECT_TRUE(h.history("editor_redo"));  // the failed undo kept the redo list
  EXPECT_EQ(h.history("editor_evict_history").value(), "true");
  EXPECT_EQ(h.history("editor_evict_history").value(), "false");
  EXPECT_EQ(h.history("editor_undo").error(), "nothing to undo");
  auto r = h.apply(kDoc, kMute);
  EXPECT_TRUE(r->ends_with("\"canUndo\":true,\"canRedo\":false}"));
}

TEST(History, APoisonedLockStaysPoisoned) {
  // Each failing command needs a harness of its own, because a lock once poisoned is not usable
  // again.
  for (std::string failing : {"editor_apply_command", "editor_undo", "editor_evict_history"}) {
    Harness h;
    // With an edit stored, undo and evict would otherwise succeed, so their errors can only come
    // from the lock.
    ASSERT_TRUE(h.apply(kDoc, kMute));
    // The exception must not escape from the call: it has to come back as an ordinary error text.
    h.state.fault_in_history_lock = [] { throw std::bad_alloc(); };
    auto r = failing == "editor_apply_command" ? h.apply(kDoc, kUnmute) : h.history(failing);
    EXPECT_EQ(r.error(), "editor history lock poisoned");
    // With the hook gone nothing throws any more, so the refusals below come from the state the
    // lock remembers.
    h.state.fault_in_history_lock = nullptr;
    EXPECT_EQ(h.apply(kDoc, kMute).error(), "editor history lock poisoned");
    EXPECT_EQ(h.history("editor_undo").error(), "editor history lock poisoned");
    EXPECT_EQ(h.history("editor_redo").error(), "editor history lock poisoned");
    EXPECT_EQ(h.history("editor_evict_history").error(), "editor history lock poisoned");
    // Reading errors still come first; only the history step is refused.
    EXPECT_EQ(h.apply("{}", kMute).error(), "project.metadata.id is required");
  }
}

TEST(History, SnapshotsAreSharedNotCopied) {
  Harness h;
  auto first = h.apply(kDoc, kMute);
  auto second = h.apply(project_of(*first), kUnmute);
  ASSERT_TRUE(second);
  // The checks run inside the callback, which returns nothing, so a failing ASSERT leaves only the
  // lambda.
  h.state.histories.with([](HistoryMap& map) {
    const EditorHistory& hist = map.at("p1");
    ASSERT_EQ(hist.undo.size(), 2u);
    // The document sent back unchanged is the stored after-snapshot itself.
    EXPECT_EQ(hist.undo[1].before.get(), hist.undo[0].after.get());
    // Addresses are compared, not contents: an equal copy would fail. shown is the latest
    // after-snapshot, the document a client is expected to send back next.
    EXPECT_EQ(hist.shown.get(), hist.undo[1].after.get());
  });
}

TEST(Invoke, Names) {
  Harness h;
  EXPECT_TRUE(is_editor_command("editor_resolve_placement"));
  EXPECT_FALSE(is_editor_command("render_frame"));
  // The arguments lack the args key as well, yet the name is what gets reported, so it is checked
  // first.
  EXPECT_EQ(h.call("render_frame", "{}").error(), "unknown command: render_frame");
}

}  // namespace
}  // namespace editor_commands

namespace editor_commands {
namespace {

// Three edits joined into one undo step: one undo takes all three back to the first document,
// one redo brings the last; a join over more steps than there are, or after an undo, does nothing.
TEST(JoinHistory, SeveralEditsUndoAsOne) {
  Harness h;
  auto join = [&](int count) {
    return h.call("editor_join_history", "{\"args\":{\"projectId\":\"p1\",\"count\":" + std::to_string(count) + "}}");
  };
  auto a = h.apply(kDoc, kMute);
  ASSERT_TRUE(a) << a.error();
  auto b = h.apply(project_of(*a), kUnmute);
  ASSERT_TRUE(b) << b.error();
  auto c = h.apply(project_of(*b), kMute);
  ASSERT_TRUE(c) << c.error();
  // Only three steps exist, so a join of four is refused as a whole and does not join the three;
  // the next two joins depend on that.
  EXPECT_EQ(join(4).value(), "false");
  EXPECT_EQ(join(2).value(), "true");  // the last two
  // The first join left two steps, the first edit and the joined pair, and this one makes them a
  // single step.
  EXPECT_EQ(join(2).value(), "true");  // with the first
  auto undone = h.history("editor_undo");
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(project_of(*undone), json::to_text(json::Doc::parse(kDoc)->root()));
  EXPECT_TRUE(undone->ends_with("\"canUndo\":false,\"canRedo\":true}")) << *undone;
  EXPECT_EQ(join(2).value(), "false");  // nothing to join after an undo
  auto redone = h.history("editor_redo");
  ASSERT_TRUE(redone) << redone.error();
  // The joined step keeps the before of its first edit and the after of its last, so redo goes
  // straight to the third result.
  EXPECT_EQ(project_of(*redone), project_of(*c));
  // After the redo there is one step to undo again, one short of the two asked for.
  EXPECT_EQ(join(2).value(), "false");
}

}  // namespace
}  // namespace editor_commands
