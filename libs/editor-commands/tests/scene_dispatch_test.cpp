// Scene and settings commands, active-scene routing and batches.

#include <gtest/gtest.h>

#include "support.h"

namespace editor_commands {
namespace {

using namespace test;

// The tracks of a scene that has nothing but a video main track.
std::string main_track(const std::string& id, const std::vector<std::string>& els = {}) {
  return tracks({}, track("video", id, els), {});
}

// Scenes A, B, C (only those named main are main), active as given.
project_model::Project scenes(const std::vector<std::pair<std::string, bool>>& list,
                              const std::string& active) {
  // Main tracks are named after their scene, "m-A" for scene A, so track ids differ between
  // scenes.
  std::vector<std::string> s;
  for (const auto& [id, is_main] : list) s.push_back(scene(id, main_track("m-" + id), is_main));
  return read_project_text(project(s, active));
}

// Scene ids in project order, so one comparison covers both membership and position.
std::vector<std::string> ids(const project_model::Project& p) {
  std::vector<std::string> out;
  for (const auto& s : p.scenes) out.push_back(s.id);
  return out;
}

TEST(SceneCommands, AddSceneAppendsOrInsertsAndReportsTheId) {
  Env env;
  auto p = scenes({{"A", true}, {"B", false}}, "A");
  Outcome o = apply(p, R"({"type":"addScene","payload":{"name":"New"}})", env);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->selection);
  // A new scene draws two ids: the first for the scene itself, the second for its main track. The
  // expectations below rely on that order.
  const std::string first = SequentialIds::nth(1);
  EXPECT_EQ(o->createdSceneId, first);
  EXPECT_EQ(ids(p), (std::vector<std::string>{"A", "B", first}));
  // Adding a scene does not switch to it.
  EXPECT_EQ(p.currentSceneId, "A");
  const auto& s = p.scenes[2];
  EXPECT_EQ(s.name, "New");
  EXPECT_FALSE(s.isMain);
  EXPECT_EQ(s.tracks.main.id(), SequentialIds::nth(2));
  EXPECT_EQ(s.tracks.main.name(), "Main Track");
  EXPECT_EQ(s.tracks.main.type(), project_model::TrackType::Video);
  EXPECT_FALSE(s.tracks.graphic);
  EXPECT_FALSE(s.tracks.effect);
  EXPECT_EQ(s.createdAt, "2024-03-05T07:08:09.012Z");
  EXPECT_EQ(s.updatedAt, s.createdAt);
  EXPECT_NE(text_of(p).find("\"name\":\"Main Track\",\"type\":\"video\""), std::string::npos);

  // The new scene lands directly behind A, not at the end. Its id is the third draw because the
  // first scene took two.
  o = apply(p, R"({"type":"addScene","payload":{"name":"New","afterSceneId":"A"}})", env);
  ASSERT_TRUE(o);
  EXPECT_EQ(ids(p), (std::vector<std::string>{"A", SequentialIds::nth(3), "B", first}));
  EXPECT_NE(p.scenes[1].tracks.main.id(), p.scenes[3].tracks.main.id());

  o = apply(p, R"({"type":"addScene","payload":{"name":"","afterSceneId":"Z"}})", env);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), "scene not found: Z");
  // This project has no scenes, yet its current id is "x". Naming that id as the anchor still
  // fails, since the lookup goes through the scene list.
  auto empty = read_project_text(project({}, "x"));
  o = apply(empty, R"({"type":"addScene","payload":{"name":"n","afterSceneId":"x"}})", env);
  EXPECT_EQ(o.error(), "scene not found: x");
  // Without an anchor the command works on an empty project, and an empty name is accepted as it
  // is.
  o = apply(empty, R"({"type":"addScene","payload":{"name":""}})", env);
  ASSERT_TRUE(o);
  EXPECT_EQ(empty.scenes.at(0).name, "");
}

TEST(SceneCommands, DeleteScene) {
  Env env;
  struct Case {
    std::vector<std::pair<std::string, bool>> list;
    // An empty error marks a case that must succeed. next_active and left are compared for those
    // cases only.
    std::string active, del, error, next_active;
    std::vector<std::string> left;
  };
  // When the active scene goes, the main scene takes over even if it is not first: deleting B from
  // B, M, C activates M. With no main scene, a remaining one is used. Deleting an inactive scene
  // leaves the active one alone. An unknown id is reported as not found even when just one scene
  // exists, so that check comes before the last-scene check.
  const std::vector<Case> cases = {
      {{{"B", false}, {"M", true}, {"C", false}}, "B", "B", "", "M", {"M", "C"}},
      {{{"B", false}, {"C", false}}, "B", "B", "", "C", {"C"}},
      {{{"B", false}, {"C", false}, {"D", false}}, "D", "C", "", "D", {"B", "D"}},
      {{{"B", false}, {"M", true}}, "B", "M", "cannot delete main scene", "B", {"B", "M"}},
      {{{"B", false}}, "B", "Z", "scene not found: Z", "B", {"B"}},
      {{{"B", false}}, "B", "B", "no scenes remain after delete", "B", {"B"}},
      // The last scene is kept even when no scene is active.
      {{{"B", false}}, "gone", "B", "no scenes remain after delete", "gone", {"B"}},
  };
  for (const Case& c : cases) {
    auto p = scenes(c.list, c.active);
    Outcome o = apply(p, R"({"type":"deleteScene","payload":{"sceneId":")" + c.del + "\"}}", env);
    if (c.error.empty()) {
      // The message after << is evaluated only if the assertion fails, so error() is not called on
      // a successful outcome.
      ASSERT_TRUE(o) << o.error();
      EXPECT_FALSE(o->selection);
      EXPECT_FALSE(o->createdSceneId);
    } else {
      ASSERT_FALSE(o);
      EXPECT_EQ(o.error(), c.error);
      continue;  // the caller discards a failed project
    }
    EXPECT_EQ(ids(p), c.left) << c.del;
    EXPECT_EQ(p.currentSceneId, c.next_active) << c.del;
  }
}

TEST(SceneCommands, RenameSetActiveAndSettings) {
  Env env;
  auto p = scenes({{"A", true}, {"B", false}}, "A");
  // Renaming stamps updatedAt on the renamed scene alone. The values "c" and "u" are what the
  // project was read with, so finding them again means the field was not touched.
  ASSERT_TRUE(apply(p, R"({"type":"renameScene","payload":{"sceneId":"B","name":""}})", env));
  EXPECT_EQ(p.scenes[1].name, "");
  EXPECT_EQ(p.scenes[1].updatedAt, "2024-03-05T07:08:09.012Z");
  EXPECT_EQ(p.scenes[1].createdAt, "c");
  EXPECT_EQ(p.scenes[0].updatedAt, "u");
  EXPECT_EQ(apply(p, R"({"type":"renameScene","payload":{"sceneId":"Q","name":"x"}})", env).error(),
            "scene not found: Q");

  // Activating the scene that is already active succeeds and leaves the serialized project
  // identical.
  const std::string before = text_of(p);
  ASSERT_TRUE(apply(p, R"({"type":"setActiveScene","payload":{"sceneId":"A"}})", env));
  EXPECT_EQ(text_of(p), before);
  ASSERT_TRUE(apply(p, R"({"type":"setActiveScene","payload":{"sceneId":"B"}})", env));
  EXPECT_EQ(p.currentSceneId, "B");
  EXPECT_EQ(apply(p, R"({"type":"setActiveScene","payload":{"sceneId":"Q"}})", env).error(),
            "scene not found: Q");

  EXPECT_EQ(apply(p, R"({"type":"updateProjectSettings","payload":{}})", env).error(),
            "updateProjectSettings requires at least one setting");
  // A copy taken before the update, to show that settings absent from the payload keep their
  // values.
  auto settings_before = p.settings;
  ASSERT_TRUE(apply(p, R"({"type":"updateProjectSettings","payload":{"canvasSizeMode":"custom"}})",
                    env));
  EXPECT_EQ(p.settings.canvasSizeMode, project_model::CanvasSizeMode::Custom);
  EXPECT_EQ(p.settings.canvasSize, settings_before.canvasSize);
  EXPECT_EQ(p.settings.fps, settings_before.fps);
  // The values are stored as given, even a zero frame rate. No canvasSizeMode is sent, so Custom
  // from the previous command stays, and the new size is not recorded as the last custom size.
  ASSERT_TRUE(apply(p,
                    R"({"type":"updateProjectSettings","payload":{"fps":{"numerator":0,"denominator":0},
                        "canvasSize":{"width":7,"height":9},"background":{"type":"blur","blurIntensity":3}}})",
                    env));
  EXPECT_EQ(p.settings.fps.numerator, 0u);
  EXPECT_EQ(p.settings.canvasSize.width, 7u);
  EXPECT_EQ(p.settings.background.type(), project_model::BackgroundKind::Blur);
  EXPECT_EQ(p.settings.canvasSizeMode, project_model::CanvasSizeMode::Custom);
  EXPECT_FALSE(p.settings.lastCustomCanvasSize);
  EXPECT_EQ(p.metadata.updatedAt, "u");  // nothing touches metadata
}

// A well-formed command that fails when it runs: track m exists but holds no element called
// "missing". It serves to break a batch in the middle.
const std::string kTrimMissing =
    R"({"type":"setElementLoop","payload":{"trackId":"m","elementId":"missing","enabled":true}})";

TEST(Dispatch, SceneCommandsNeedTheActiveScene) {
  Env env;
  // Neither an empty current id nor an unknown one matches scene A, and both are echoed in the
  // error. The project is not repaired by falling back to the main scene.
  for (std::string current : {"", "gone"}) {
    auto p = read_project_text(project({scene("A", main_track("m"), true)}, current));
    Outcome o = apply(p, kMute, env);
    EXPECT_EQ(o.error(), "active scene not found: " + current);
    // Even a batch of project-level items is a scene-level command.
    o = apply(p, R"({"type":"batch","payload":{"commands":[{"type":"addScene","payload":{"name":"n"}}]}})",
              env);
    EXPECT_EQ(o.error(), "active scene not found: " + current);
    // The same addScene that was refused inside a batch succeeds on its own, because by itself it
    // does not need an active scene.
    EXPECT_TRUE(apply(p, R"({"type":"addScene","payload":{"name":"n"}})", env));
  }
  // With two scenes of one id, the first is the active one.
  auto p = read_project_text(project(
      {scene("A", main_track("m", {el("video", "e", "one", 0, 1)}), true),
       scene("A", main_track("m", {el("video", "e", "two", 0, 1)}))},
      "A"));
  ASSERT_TRUE(apply(p, kMute, env));
  EXPECT_TRUE(p.scenes[0].tracks.main.elements()[0].visual()->muted);
  EXPECT_FALSE(p.scenes[1].tracks.main.elements()[0].visual()->muted);
}

TEST(Dispatch, BatchReportsItsLastReportingItem) {
  Env env;
  // Gives each batch a fresh project, so the scenes and mutes of one step do not leak into the
  // next.
  auto make = [] {
    return read_project_text(project(
        {scene("A", main_track("m", {el("video", "e", "Clip", 0, 10)}), true),
         scene("B", main_track("mb", {el("video", "e", "Other", 0, 10)}))},
        "A"));
  };
  auto p = make();
  // addScene reports a created id, then the mute reports a selection. The later report replaces
  // the earlier one as a whole instead of merging with it, so the created id is gone.
  Outcome o = apply(p, R"({"type":"batch","payload":{"commands":[
      {"type":"addScene","payload":{"name":"n"}},
      {"type":"setElementMuted","payload":{"trackId":"m","elementId":"e","muted":true}}]}})",
                    env);
  ASSERT_TRUE(o);
  EXPECT_EQ(selected(o), std::vector<std::string>{"m/e"});
  EXPECT_FALSE(o->createdSceneId);

  p = make();
  // Now addScene comes after the mute, so its id survives and the selection is dropped. lockTrack
  // runs last but reports nothing, which is why it does not clear the result.
  o = apply(p, R"({"type":"batch","payload":{"commands":[
      {"type":"setElementMuted","payload":{"trackId":"m","elementId":"e","muted":true}},
      {"type":"closeGap","payload":{"trackId":"m"}},
      {"type":"addScene","payload":{"name":"n"}},
      {"type":"lockTrack","payload":{"trackId":"m","locked":true}}]}})",
            env);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->selection);
  EXPECT_TRUE(o->createdSceneId);

  // A nested batch reports to the outer one like any item; a delete's empty selection counts.
  p = make();
  o = apply(p, R"({"type":"batch","payload":{"commands":[
      {"type":"setElementMuted","payload":{"trackId":"m","elementId":"e","muted":true}},
      {"type":"batch","payload":{"commands":[
         {"type":"deleteElements","payload":{"elements":[]}},
         {"type":"soloTrack","payload":{"trackId":"m"}}]}}]}})",
            env);
  ASSERT_TRUE(o);
  // Present but empty is a different result from absent: the first is the delete's report, the
  // second would mean that nothing reported. The assertion also guards the dereference below.
  ASSERT_TRUE(o->selection);
  EXPECT_TRUE(o->selection->selectedElements.empty());

  p = make();
  const std::string before = text_of(p);
  o = apply(p, R"({"type":"batch","payload":{"commands":[]}})", env);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->selection);
  EXPECT_FALSE(o->createdSceneId);
  EXPECT_EQ(text_of(p), before);
}

TEST(Dispatch, BatchStopsAtTheFirstFailure) {
  Env env;
  auto p = read_project_text(project({scene("A", main_track("m", {el("video", "e", "C", 0, 1)}), true)}, "A"));
  // The first item succeeds, the second fails and the third would add a scene. The batch returns
  // the failing item's error text unchanged, with no item number or prefix.
  Outcome o = apply(p, "{\"type\":\"batch\",\"payload\":{\"commands\":[" + kMute + "," +
                           kTrimMissing + ",{\"type\":\"addScene\",\"payload\":{\"name\":\"n\"}}]}}",
                    env);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), "element not found: missing on m");
  EXPECT_EQ(p.scenes.size(), 1u);  // the item after the failure did not run
}

TEST(Dispatch, BatchItemsActOnTheSceneActiveAtTheStart) {
  Env env;
  auto p = read_project_text(project(
      {scene("A", main_track("m", {el("video", "e", "Clip", 0, 10)}), true),
       scene("B", main_track("m", {el("video", "e", "Other", 0, 10)}))},
      "A"));
  // The batch starts on A. It activates B, adds a scene behind it and deletes B, which makes A
  // current again. The mute then applies to A because the batch started there.
  ASSERT_TRUE(apply(p, "{\"type\":\"batch\",\"payload\":{\"commands\":["
                       "{\"type\":\"setActiveScene\",\"payload\":{\"sceneId\":\"B\"}},"
                       "{\"type\":\"addScene\",\"payload\":{\"name\":\"first\",\"afterSceneId\":\"B\"}},"
                       "{\"type\":\"deleteScene\",\"payload\":{\"sceneId\":\"B\"}}," +
                           kMute + "]}}",
                    env));
  EXPECT_EQ(p.currentSceneId, "A");  // B was deleted while active: the main scene A follows
  EXPECT_TRUE(p.scenes[0].tracks.main.elements()[0].visual()->muted);

  // The scene the batch started on is gone: its later scene-level items cannot run.
  auto q = read_project_text(project({scene("A", main_track("m"), true), scene("B", main_track("m"))}, "B"));
  // Deleting B makes A the current scene, yet the mute is not redirected to it. The error names B,
  // the scene fixed when the batch began.
  Outcome o = apply(q, "{\"type\":\"batch\",\"payload\":{\"commands\":["
                       "{\"type\":\"deleteScene\",\"payload\":{\"sceneId\":\"B\"}}," +
                           kMute + "]}}",
                    env);
  EXPECT_EQ(o.error(), "active scene not found: B");
}

TEST(Dispatch, BatchKeepsTheSceneAndFrameRateOfItsStart) {
  Env env;
  // Both scenes use the same track and element ids, so a command sent to the wrong scene would
  // succeed silently. That is why the checks below look at the mute in both scenes.
  auto p = read_project_text(project(
      {scene("A", main_track("m", {el("video", "e", "Clip", 0, 10)}), true),
       scene("B", main_track("m", {el("video", "e", "Other", 0, 10)}))},
      "A"));
  // 50,000 ticks snap to 66,666 on the 30 fps grid the batch started with; on the 1 fps grid
  // set by the first item they would snap to 0.
  Outcome o = apply(p, "{\"type\":\"batch\",\"payload\":{\"commands\":["
                       "{\"type\":\"setActiveScene\",\"payload\":{\"sceneId\":\"B\"}},"
                       "{\"type\":\"updateProjectSettings\",\"payload\":{\"fps\":"
                       "{\"numerator\":1,\"denominator\":1}}}," +
                           kMute +
                           ",{\"type\":\"addBookmark\",\"payload\":{\"time\":50000}}]}}",
                    env);
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(selected(o), std::vector<std::string>{"m/e"});  // the bookmark reports nothing
  EXPECT_EQ(p.currentSceneId, "B");
  EXPECT_EQ(p.settings.fps.numerator, 1u);
  EXPECT_TRUE(p.scenes[0].tracks.main.elements()[0].visual()->muted);
  // B is the current scene by now but has received neither the mute nor the bookmark.
  EXPECT_FALSE(p.scenes[1].tracks.main.elements()[0].visual()->muted);
  ASSERT_EQ(p.scenes[0].bookmarks.size(), 1u);
  // At 30 fps a frame is 33,333.33 ticks, so 50,000 is 1.5 frames. The half rounds up to frame 2,
  // at 66,666.67, and the fraction is cut off.
  EXPECT_EQ(p.scenes[0].bookmarks[0].time, 66666);
  EXPECT_TRUE(p.scenes[1].bookmarks.empty());
}

TEST(Dispatch, BatchNestingIsBounded) {
  Env env;
  auto p = read_project_text(project({scene("A", main_track("m", {el("video", "e", "C", 0, 1)}), true)}, "A"));
  // Builds from the inside out: depth 0 is the plain mute, and each pass wraps the command so far
  // in another batch. The command is moved into the batch and then assigned anew, so c is usable
  // again on the next pass.
  auto nest = [](int depth) {
    editor_protocol::EditorCommand c = read_command_text(kMute);
    for (int i = 0; i < depth; ++i) {
      editor_protocol::BatchParams b;
      b.commands.push_back(std::move(c));
      c = editor_protocol::make_command(std::move(b));
    }
    return c;
  };
  // Exactly the limit is still accepted; one level more is refused. The mute sits at the innermost
  // level, so success means every level was entered.
  EXPECT_TRUE(apply_command(p, nest(kMaxBatchDepth), env.ctx));
  Outcome o = apply_command(p, nest(kMaxBatchDepth + 1), env.ctx);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), "batch nested deeper than 128 levels");
}

}  // namespace
}  // namespace editor_commands
