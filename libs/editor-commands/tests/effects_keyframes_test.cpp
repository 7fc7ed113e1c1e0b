/*
 * Checks the commands that add and remove effects and keyframes by calling the handlers directly
 * on scenes built in memory. Each handler edits the tracks in place and returns a selection or an
 * error, which `selection` turns into text for comparison. The context in `Env` supplies new ids
 * in sequence (id-1, id-2 and so on), so the expected strings depend on the order of the calls
 * within a test. Small printers turn effect lists and key lists into one string, which makes
 * order, ids and absent lists visible in a single comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "editor-commands/handlers.h"
#include "scene_builder.h"

namespace {

using namespace scene_builder;
namespace ec = editor_commands;
namespace ep = editor_protocol;

// Works for elements with a visual part and for text elements; for another kind std::get throws,
// so callers pass just those that can hold effects.
const std::optional<std::vector<pm::EffectInstance>>& effects_of(const pm::TimelineElement& e) {
  if (auto* v = e.visual()) return v->effects;
  return std::get<pm::TextElement>(e.kind).effects;
}

// Tells a missing list ("absent") from a present but empty one ("[]"), because the remove command
// has to leave the former behind.
std::string effect_ids(const pm::TimelineElement& e) {
  const auto& fx = effects_of(e);
  if (!fx) return "absent";
  std::string s = "[";
  for (const auto& i : *fx) s += (s.size() > 1 ? " " : "") + i.id + ":" + i.type;
  return s + "]";
}

// One element of each kind under test, so that both accepted and refused kinds can be addressed by
// id. The video has no effect list while the image has an empty one, which gives the two starting
// states for an append.
pm::SceneTracks effect_scene() {
  auto img = image("img", 0, 10);
  img.visual()->effects.emplace();  // present and empty
  return scene(
      {text_track("t", {text("tx", 0, 10)})},
      video_track("main", {video("v", 0, 10), img, audio("au", 0, 10), sticker("st", 0, 10),
                           graphic("gr", 0, 10), html("h", 0, 10), effect("ef", 0, 10)}));
}

TEST(ApplyEffect, AppendsNewInstances) {
  Env env;
  pm::SceneTracks tracks = effect_scene();
  pm::FreeMap params;
  params.emplace("amount", 3);
  EXPECT_EQ(selection(ec::apply_effect(tracks, {"main", "v", "blur", params}, env.ctx)),
            "[main/v]");
  // The same effect type again is not merged with the first: a second instance with its own id is
  // appended.
  EXPECT_EQ(selection(ec::apply_effect(tracks, {"main", "v", "blur", {}}, env.ctx)), "[main/v]");
  EXPECT_EQ(effect_ids(find(tracks.main, "v")), "[id-1:blur id-2:blur]");
  // Looks for the stored instance in the JSON text: it starts enabled and carries the given
  // parameters.
  EXPECT_EQ(
      as_json(pm::TimelineElement{find(tracks.main, "v")})
              .find(
                  R"("effects":[{"enabled":true,"id":"id-1","params":{"amount":3},"type":"blur"})") !=
          std::string::npos,
      true);
  // An empty list gets one item; the kind stays image; text works like video.
  ASSERT_TRUE(ec::apply_effect(tracks, {"main", "img", "glow", {}}, env.ctx));
  // The id counter runs on across elements, hence id-3 here and id-4 on the text element.
  EXPECT_EQ(effect_ids(find(tracks.main, "img")), "[id-3:glow]");
  EXPECT_EQ(find(tracks.main, "img").type(), pm::ElementKind::Image);
  ASSERT_TRUE(ec::apply_effect(tracks, {"t", "tx", "glow", {}}, env.ctx));
  EXPECT_EQ(effect_ids(tracks.overlay[0].elements()[0]), "[id-4:glow]");
}

// A refused command has to leave the scene as it was, so each kind starts from a new scene that is
// compared with its copy afterwards.
TEST(ApplyEffect, Refusals) {
  for (const char* id : {"au", "st", "gr", "h", "ef"}) {
    Env env;
    pm::SceneTracks tracks = effect_scene();
    const pm::SceneTracks before = tracks;
    EXPECT_EQ(selection(ec::apply_effect(tracks, {"main", id, "blur", {}}, env.ctx)),
              std::string("error: element ") + id + " does not support effects");
    // The kind is checked before the effect id: the id "whatever" exists nowhere, yet the error is
    // about the kind.
    EXPECT_EQ(selection(ec::remove_effect(tracks, {"main", id, "whatever"}, env.ctx)),
              std::string("error: element ") + id + " does not support effects");
    EXPECT_EQ(tracks, before);
  }
  Env env;
  pm::SceneTracks tracks = effect_scene();
  EXPECT_EQ(selection(ec::apply_effect(tracks, {"zz", "v", "blur", {}}, env.ctx)),
            "error: element not found: v on zz");
  EXPECT_EQ(selection(ec::apply_effect(tracks, {"main", "zz", "blur", {}}, env.ctx)),
            "error: element not found: zz on main");
  // The video has no list and the image an empty one; both give the same error.
  EXPECT_EQ(selection(ec::remove_effect(tracks, {"main", "v", "fx"}, env.ctx)),
            "error: effect not found: fx");
  EXPECT_EQ(selection(ec::remove_effect(tracks, {"main", "img", "fx"}, env.ctx)),
            "error: effect not found: fx");
}

TEST(RemoveEffect, RemovesEveryMatchAndEmptiesToAbsent) {
  Env env;
  pm::SceneTracks tracks = effect_scene();
  auto& v = *tracks.main.elements()[0].visual();
  // Two instances share the id "a" but differ in type and enabled state, to show that removal goes
  // by id alone.
  v.effects = std::vector<pm::EffectInstance>{
      {"a", "blur", {}, true, {}}, {"b", "glow", {}, true, {}}, {"a", "sharpen", {}, false, {}}};
  EXPECT_EQ(selection(ec::remove_effect(tracks, {"main", "v", "a"}, env.ctx)), "[main/v]");
  EXPECT_EQ(effect_ids(find(tracks.main, "v")), "[b:glow]");
  ASSERT_TRUE(ec::remove_effect(tracks, {"main", "v", "b"}, env.ctx));
  // Taking out the last instance resets the list to absent instead of leaving it empty.
  EXPECT_EQ(effect_ids(find(tracks.main, "v")), "absent");
}

// Keys of one channel as "id@time=value".
std::string keys(const pm::TimelineElement& e, const std::string& path) {
  const auto& a = e.animations();
  if (!a) return "no animations";
  auto it = a->channels.find(path);
  if (it == a->channels.end()) return "no channel";
  std::string s;
  for (const auto& k : it->second.keys) {
    char buf[64];
    // The cast makes the argument match %lld where std::int64_t is another integer type. %g prints
    // whole values without decimals, so 9.0 reads as "9".
    std::snprintf(buf, sizeof buf, "%s@%lld=%g", k.id.c_str(), static_cast<long long>(k.time),
                  k.value);
    s += (s.empty() ? "" : " ") + std::string(buf);
  }
  return s;
}

// The defaults aim at the opacity channel of element "c" on the main track; without an id the
// handler has to draw one.
ep::AddKeyframeParams add(std::int64_t time, double value, std::optional<std::string> id = {},
                          const char* path = "opacity", const char* element = "c") {
  return ep::AddKeyframeParams{"main", element, path, time, value, std::move(id)};
}

TEST(AddKeyframe, ClampsSortsAndUpdates) {
  Env env;
  pm::SceneTracks tracks =
      scene({}, video_track("main", {image("c", 0, 1000), audio("au", 0, 50)}));
  // A reference into the main track, so the edits below show through it without another lookup.
  const auto& c = tracks.main.elements()[0];
  EXPECT_EQ(selection(ec::add_keyframe(tracks, add(500, 1), env.ctx)), "[main/c]");
  ASSERT_TRUE(ec::add_keyframe(tracks, add(-5000, 2), env.ctx));   // 0
  ASSERT_TRUE(ec::add_keyframe(tracks, add(99'999, 3), env.ctx));  // the duration
  // Ids follow the order of the calls and the list follows time: 500 was added first as id-1,
  // -5000 became 0 as id-2, and 99'999 became 1000 as id-3.
  EXPECT_EQ(keys(c, "opacity"), "id-2@0=2 id-1@500=1 id-3@1000=3");
  // At an occupied time without an id: the value changes, nothing is added.
  ASSERT_TRUE(ec::add_keyframe(tracks, add(500, 9), env.ctx));
  EXPECT_EQ(keys(c, "opacity"), "id-2@0=2 id-1@500=9 id-3@1000=3");
  // Overwriting the value at 500 drew no id, so the count is still the three from the first calls.
  EXPECT_EQ(env.ids.drawn(), 3);
  // With an existing id: moved in place, not re-sorted.
  ASSERT_TRUE(ec::add_keyframe(tracks, add(100, 4, "id-3"), env.ctx));
  // id-3 went from 1000 to 100 but stays last, so a channel can be out of time order after a move.
  EXPECT_EQ(keys(c, "opacity"), "id-2@0=2 id-1@500=9 id-3@100=4");
  // With an unknown id at an occupied time: a second key there, after the first; the list is
  // sorted again.
  ASSERT_TRUE(ec::add_keyframe(tracks, add(0, 5, "mine"), env.ctx));
  // Adding a key sorts the whole channel, which also puts the moved id-3 (100) before id-1 (500).
  // Keys with equal times keep their order, so "mine" follows id-2.
  EXPECT_EQ(keys(c, "opacity"), "id-2@0=2 mine@0=5 id-3@100=4 id-1@500=9");
  // A key keeps its modes; a new key is linear and flat.
  const auto& k = c.animations()->channels.at("opacity").keys[1];
  EXPECT_EQ(k.segmentToNext, "linear");
  EXPECT_EQ(k.tangentMode, "flat");
  EXPECT_FALSE(k.leftHandle || k.rightHandle);
  // Another path gets its own channel; any kind takes keys and keeps its kind.
  ASSERT_TRUE(ec::add_keyframe(tracks, add(10, 1, {}, "transform.positionX", "au"), env.ctx));
  // id-4 shows that the key with the caller's own id "mine" took nothing from the counter.
  EXPECT_EQ(keys(find(tracks.main, "au"), "transform.positionX"), "id-4@10=1");
  EXPECT_EQ(find(tracks.main, "au").type(), pm::ElementKind::Audio);
  EXPECT_EQ(c.type(), pm::ElementKind::Image);
}

TEST(AddKeyframe, NegativeDurationIsStored) {
  // 0 first, then the duration: a negative duration gives that negative time.
  Env env;
  pm::SceneTracks tracks = scene({}, video_track("main", {text("c", 0, -40)}));
  ASSERT_TRUE(ec::add_keyframe(tracks, add(10, 1), env.ctx));
  // The time 10 passes the lower bound 0 unchanged, then the upper bound -40 pulls it down to -40.
  // Clamping in the other order would give 0.
  EXPECT_EQ(keys(tracks.main.elements()[0], "opacity"), "id-1@-40=1");
  EXPECT_EQ(selection(ec::add_keyframe(tracks, add(10, 1, {}, "x", "zz"), env.ctx)),
            "error: element not found: zz on main");
}

// Removal cleans up upwards: a channel that loses its last key is erased, and an element that
// loses its last channel has no animations at all.
TEST(RemoveKeyframe, Table) {
  Env env;
  pm::SceneTracks tracks = scene({}, video_track("main", {effect("c", 0, 1000)}));
  ASSERT_TRUE(ec::add_keyframe(tracks, add(1, 1), env.ctx));               // id-1 opacity
  ASSERT_TRUE(ec::add_keyframe(tracks, add(2, 2), env.ctx));               // id-2 opacity
  ASSERT_TRUE(ec::add_keyframe(tracks, add(3, 3, {}, "scale"), env.ctx));  // id-3 scale
  const auto& c = tracks.main.elements()[0];
  auto rm = [&](const char* path, const char* id) {
    return selection(ec::remove_keyframe(tracks, {"main", "c", path, id}, env.ctx));
  };
  // The id is looked up in the named channel alone. id-3 exists under "scale", so asking for it
  // under "opacity" fails just like a channel that does not exist.
  EXPECT_EQ(rm("opacity", "id-3"), "error: keyframe not found: id-3");  // in another channel
  EXPECT_EQ(rm("rotation", "id-1"), "error: keyframe not found: id-1");
  EXPECT_EQ(rm("opacity", "id-1"), "[main/c]");
  EXPECT_EQ(keys(c, "opacity"), "id-2@2=2");
  EXPECT_EQ(rm("opacity", "id-2"), "[main/c]");
  // The opacity channel went with its last key, while the scale channel keeps the animations
  // alive.
  EXPECT_EQ(keys(c, "opacity"), "no channel");
  EXPECT_EQ(keys(c, "scale"), "id-3@3=3");
  EXPECT_EQ(rm("scale", "id-3"), "[main/c]");
  EXPECT_EQ(keys(c, "scale"), "no animations");
  // An element without animations gives the ordinary "not found" error.
  EXPECT_EQ(rm("scale", "id-3"), "error: keyframe not found: id-3");
  EXPECT_EQ(c.type(), pm::ElementKind::Effect);
  EXPECT_EQ(selection(ec::remove_keyframe(tracks, {"zz", "c", "scale", "k"}, env.ctx)),
            "error: element not found: c on zz");
}

}  // namespace
