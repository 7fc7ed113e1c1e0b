/*
 * Checks the path from a stored transition list to the shader passes drawn at a given moment. The
 * first tests take the steps one by one: reading specs, turning a spec and a local time into a
 * pass with its progress, and mapping ids to shader names. The later ones build whole projects to
 * check the dissolve that arises when an element overlaps the one before it in its track, and
 * which elements count for that. The last test joins both sources and fixes their priority: an
 * element's own passes replace the automatic dissolve.
 */
#include "render-resolve/transitions.h"

#include <set>

#include <gtest/gtest.h>

#include "compositor-records/shader_names.h"
#include "support.h"

namespace render_resolve {
namespace {

using namespace rr_test;

// Ticks per second; the case tables give seconds and are scaled by this before each call.
constexpr Ticks kSecond = 1000000;

// Reads through a parsed json::Doc, while the end of the next test uses the overload for
// json::Value items. EXPECT_TRUE does not stop on a parse error, so the return guards the
// dereference.
std::vector<TransitionSpec> specs(std::string_view array_text) {
  auto doc = json::Doc::parse(array_text);
  EXPECT_TRUE(doc) << array_text;
  return doc ? read_transition_specs(doc->root()) : std::vector<TransitionSpec>{};
}

// One bad item is dropped without losing its neighbours. Null means the default for duration and
// direction but drops the item for enabled. An unknown direction string such as "Out" falls back
// to In, whereas a number there drops the item, as do a repeated key and an array of five entries.
TEST(ReadTransitionSpecs, DefaultsAndSkippedItems) {
  auto got = specs(R"([{"type":"fade"}, {"type":"fade","duration":null,"direction":null},
                       {"duration":1}, {"type":"a","enabled":null}, {"type":"b","duration":"1"},
                       {"type":"c","direction":"Out","extra":[1]}, {"type":"d","direction":"out","duration":2},
                       {"type":"e","direction":"combo","enabled":false}, {"type":"f","direction":3},
                       ["g"], ["h", false, 1.5, "out"], ["i", true, 1, "in", 5], [], 7, "fade",
                       {"type":"dup","type":"dup2"}])");
  // The array form is ordered type, enabled, duration, direction, unlike the struct: ["h", false,
  // 1.5, "out"] becomes {"h", 1.5, false, Out}.
  const std::vector<TransitionSpec> want = {
      {"fade", 0.5, true, TransitionDirection::In},
      {"fade", 0.5, true, TransitionDirection::In},
      {"c", 0.5, true, TransitionDirection::In},
      {"d", 2, true, TransitionDirection::Out},
      {"e", 0.5, false, TransitionDirection::Combo},
      {"g", 0.5, true, TransitionDirection::In},
      {"h", 1.5, false, TransitionDirection::Out},
  };
  EXPECT_EQ(got, want);
  // The same items as values read alike.
  auto v = value(R"([{"type":"fade"},{"type":"x","enabled":null},["h",false,1.5,"out"]])");
  auto from_values = read_transition_specs(std::span<const json::Value>(v.get_ref<const json::Value::array_t&>()));
  EXPECT_EQ(from_values.size(), 2u);
}

// An "in" pass rises from 0 at the element's start and is gone once it would reach 1. An "out"
// pass falls towards 0 at the element's end: with 1 s on a 10 s element, 9.25 s gives (10 - 9.25)
// / 1 = 0.75, and 9 s gives no pass. A combo does both. A duration too long for the element is
// cut: 4 s on a 2 s element runs for 1 s, so 0.5 s gives 0.5 and 1 s gives none.
TEST(TransitionPassAt, WindowsAndProgress) {
  auto spec = [](std::string_view dir, double dur) {
    TransitionSpec s;
    s.type = "fade";
    s.duration = dur;
    s.direction = dir == "out" ? TransitionDirection::Out
                  : dir == "combo" ? TransitionDirection::Combo
                                   : TransitionDirection::In;
    return s;
  };
  struct Case {
    std::string_view dir;
    double dur, t, element;
    double want;  // < 0: no pass
  } cases[] = {
      {"in", 1, 0, 10, 0},         {"in", 1, 0.25, 10, 0.25},   {"in", 1, 1, 10, -1},
      {"in", 1, 5, 10, -1},        {"out", 1, 9.25, 10, 0.75},  {"out", 1, 10, 10, -1},
      {"out", 1, 9, 10, -1},       {"in", 4, 0.5, 2, 0.5},      {"in", 4, 1, 2, -1},
      {"in", 0, 0.1, 10, -1},      {"in", -1, 0.1, 10, -1},     {"combo", 1, 0.5, 10, 0.5},
      {"combo", 1, 9.75, 10, 0.25}, {"combo", 1, 5, 10, -1},    {"combo", 1, 0, 10, 0},    {"in", 0.5, 0.25, 10, 0.5},
      {"out", 0.5, 9.75, 10, 0.5},
  };
  for (const auto& c : cases) {
    auto pass = transition_pass_at(spec(c.dir, c.dur), static_cast<Ticks>(c.t * kSecond),
                                   static_cast<Ticks>(c.element * kSecond));
    if (c.want < 0) {
      EXPECT_FALSE(pass) << c.dir << " " << c.dur << " at " << c.t;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the pass.
    ASSERT_TRUE(pass) << c.dir << " " << c.dur << " at " << c.t;
    EXPECT_EQ(pass->shader, "fade");
    ASSERT_EQ(pass->uniforms.size(), 1u);
    EXPECT_FLOAT_EQ(std::get<float>(pass->uniforms.at("u_progress")), static_cast<float>(c.want));
  }
  // Enabled and with a known type, this spec would give 0.5 here, so the missing pass comes from
  // the one field changed; the same holds for the unknown type below.
  TransitionSpec off = spec("in", 1);
  off.enabled = false;
  EXPECT_FALSE(transition_pass_at(off, kSecond / 2, 10 * kSecond));
  TransitionSpec unknown = spec("in", 1);
  unknown.type = "Crossfade";
  EXPECT_FALSE(transition_pass_at(unknown, kSecond / 2, 10 * kSecond));
}

TEST(TransitionKindFromId, NamesAndAliases) {
  std::set<std::string_view> accepted;
  for (auto n : compositor::kTransitionShaderNames) {
    EXPECT_EQ(transition_kind_from_id(n), n);
    // Only shader names are collected at this point. Aliases are added after the loop that checks
    // them, otherwise an alias pointing at another alias would pass as naming a shader.
    accepted.insert(n);
  }
  // Every alias names a shader of the table and is no shader name itself.
  for (const auto& a : transition_aliases()) {
    EXPECT_EQ(transition_kind_from_id(a.id), a.kind) << a.id;
    EXPECT_TRUE(accepted.count(a.kind)) << a.id << " names no shader: " << a.kind;
    EXPECT_FALSE(accepted.count(a.id)) << a.id;
  }
  for (const auto& a : transition_aliases()) accepted.insert(a.id);
  EXPECT_EQ(transition_kind_from_id("crossfade"), "cross-dissolve");
  EXPECT_EQ(transition_kind_from_id("dip_to_white"), "fade-to-white");
  EXPECT_EQ(transition_kind_from_id("wipe_left"), "wipe-left");
  // Counts distinct accepted ids, shader names and aliases together, so adding or removing one
  // means updating this number.
  EXPECT_EQ(accepted.size(), 267u);
  EXPECT_EQ(transition_kind_from_id("dip-to-black"), "dip-to-black");
  EXPECT_EQ(transition_kind_from_id("blur"), "blur");
  // Matching is exact and case-sensitive. "push_left" is refused although "wipe_left" is accepted,
  // so an underscore spelling is not accepted by pattern alone.
  for (std::string_view no : {"Crossfade", "cross-fade", "push_left", "Fade", "", "glitch_transition"})
    EXPECT_FALSE(transition_kind_from_id(no)) << no;
}

// A video element with its own "transitions".
std::string with_transitions(std::string_view id, Ticks start, Ticks dur, std::string_view list) {
  // The list is pasted in as raw JSON and need not be an array, but it must be a complete value.
  return el("video", id, start, dur, "\"transitions\":" + std::string(list));
}

// The first element of that id in the scene's main track, then its overlay tracks.
const project_model::TimelineElement& element_in(const project_model::Project& p, std::string_view scene_id,
                                                 std::string_view id) {
  // The returned reference points into p, so the project must outlive it.
  for (const auto& s : p.scenes) {
    if (s.id != scene_id) continue;
    for (const auto& e : s.tracks.main.elements())
      if (e.id() == id) return e;
    for (const auto& t : s.tracks.overlay)
      for (const auto& e : t.elements())
        if (e.id() == id) return e;
  }
  ADD_FAILURE() << "no element " << id << " in " << scene_id;
  // Static so that the reference stays valid after the return; the failure is already recorded by
  // then.
  static const project_model::TimelineElement kNone{};
  return kNone;
}

// Start times and durations are bare ticks here, since only the stored lists matter.
TEST(ElementTransitions, EachElementItsOwnList) {
  // Two scenes reuse the id "e": each element is drawn with its own list, never the other's.
  auto p = project(doc({
      scene("s1", track("video", {el("video", "x", 0, 1)}),
            {track("video", {with_transitions("e", 0, 1, R"([{"type":"a"},{"duration":1}])")})}),
      scene("s2", track("video", {with_transitions("e", 0, 1, R"([{"type":"b","direction":"out"}])"),
                                  el("image", "i", 1, 1, R"("transitions":[{"type":"c"}])"),
                                  el("video", "none", 2, 1), el("video", "odd", 3, 1, R"("transitions":{"type":"d"})")}),
            {track("text", {el("text", "t", 0, 1)})}),
  }));
  struct Case {
    std::string_view scene, id;
    std::vector<TransitionSpec> want;
  } cases[] = {
      {"s1", "e", {{"a", 0.5, true, TransitionDirection::In}}},  // the item without a type is skipped
      {"s2", "e", {{"b", 0.5, true, TransitionDirection::Out}}},
      {"s2", "i", {{"c", 0.5, true, TransitionDirection::In}}},
      {"s2", "none", {}},
      {"s2", "odd", {}},  // not a list
      {"s2", "t", {}},    // a kind without transitions
  };
  for (const auto& c : cases) EXPECT_EQ(element_transitions(element_in(p, c.scene, c.id)), c.want) << c.scene << "/" << c.id;
}

// Progress runs over the overlap, cut to half the later element. B overlaps A from 8 to 10 s, so 9
// s gives 1 / 2 = 0.5. D overlaps C for its whole 1 s, so the dissolve lasts 0.5 s: 9.1 s gives
// 0.1 / 0.5 = 0.2 and 9.5 s gives none. A has no element before it, and X does not exist.
TEST(AutomaticCrossDissolve, OverlapWithThePreviousVisualElement) {
  auto p = project(doc({scene("s", track("video", {el("video", "A", 0, 10 * kSecond),
                                                   el("video", "B", 8 * kSecond, 12 * kSecond)}),
                              {track("video", {el("video", "C", 0, 11 * kSecond),
                                               el("image", "D", 9 * kSecond, 1 * kSecond)})})}));
  struct Case {
    std::string_view id;
    double t;
    double want;
  } cases[] = {{"B", 9, 0.5},  {"B", 8, 0},  {"B", 7.9, -1},     {"B", 10, -1}, {"B", 12, -1}, {"A", 9, -1},
               {"D", 9.25, 0.5}, {"D", 9.5, -1}, {"D", 9.1, 0.2}, {"X", 9, -1}};
  for (const auto& c : cases) {
    auto got = automatic_cross_dissolve(p, "s", c.id, static_cast<Ticks>(c.t * kSecond));
    if (c.want < 0) {
      EXPECT_FALSE(got) << c.id << " at " << c.t;
      continue;
    }
    ASSERT_TRUE(got) << c.id << " at " << c.t;
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].shader, "cross-dissolve");
    EXPECT_NEAR(std::get<float>((*got)[0].uniforms.at("u_progress")), c.want, 1e-6) << c.id;
  }
  EXPECT_FALSE(automatic_cross_dissolve(p, "other", "B", 9 * kSecond));
}

TEST(VisualOrder, HiddenAndNonVisualElementsAreLeftOut) {
  auto p = project(doc({scene("s", track("video", {
      el("video", "b", 0, 10 * kSecond), el("video", "a", 0, 10 * kSecond),
      el("video", "hidden", 5 * kSecond, 10 * kSecond, R"("hidden":true)"),
      el("text", "t", 6 * kSecond, 10 * kSecond),
      el("image", "c", 8 * kSecond, 10 * kSecond)}))}));
  const auto& elements = p.scenes[0].tracks.main.elements();
  // Sorted by start time, then by id, so a comes before b although the track lists b first.
  auto order = visual_elements_in_order(elements);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].id, "a");
  EXPECT_EQ(order[1].id, "b");
  EXPECT_EQ(order[2].id, "c");
  // The position counts within the ordered visual elements: c is fifth in the track but third
  // here. The text element has no position.
  EXPECT_EQ(visual_position(elements, "c"), 2u);
  EXPECT_FALSE(visual_position(elements, "t"));
  // c pairs with b across the hidden element: overlap 8..10 s.
  auto got = automatic_cross_dissolve(p, "s", "c", 9 * kSecond);
  ASSERT_TRUE(got);
  // Pairing c with the hidden or the text element instead would make the dissolve 5 s long, half
  // of c, and give 1 / 5 = 0.2.
  EXPECT_NEAR(std::get<float>((*got)[0].uniforms.at("u_progress")), 0.5, 1e-6);
  // Equal starts ordered by id: b follows a and overlaps it entirely, L = half of b.
  auto b = automatic_cross_dissolve(p, "s", "b", 2 * kSecond);
  ASSERT_TRUE(b);
  // b lasts 10 s, so the dissolve takes 5 s and 2 s in gives 2 / 5.
  EXPECT_NEAR(std::get<float>((*b)[0].uniforms.at("u_progress")), 0.4, 1e-6);
}

TEST(ResolveTransitions, OwnListFirstThenTheAutomaticDissolve) {
  auto text = doc({scene("s", track("video", {
      el("video", "A", 0, 10 * kSecond),
      with_transitions("B", 8 * kSecond, 12 * kSecond,
                       R"([{"type":"Crossfade","duration":1},{"type":"wipe_left","enabled":false}])"),
      with_transitions("C", 19 * kSecond, 10 * kSecond,
                       R"([{"type":"cross-dissolve","duration":0.5},{"type":"zoom-in","direction":"combo"}])")}))});
  auto p = project(text);
  // B's own transitions give nothing, so the overlap dissolve is used.
  auto b = resolve_transitions(p, "s", element_in(p, "s", "B"), 1 * kSecond, 12 * kSecond, 9 * kSecond);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0][0].shader, "cross-dissolve");
  EXPECT_NEAR(std::get<float>(b[0][0].uniforms.at("u_progress")), 0.5, 1e-6);
  // C's two transitions both run at 0.25 s, in list order, and the automatic one is not added.
  auto c = resolve_transitions(p, "s", element_in(p, "s", "C"), kSecond / 4, 10 * kSecond, 19 * kSecond + kSecond / 4);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0][0].shader, "cross-dissolve");
  // 0.25 / 0.5 comes from C's own duration. The automatic dissolve over the 1 s overlap with B
  // would give 0.25, so the value also shows which of the two was used.
  EXPECT_NEAR(std::get<float>(c[0][0].uniforms.at("u_progress")), 0.5, 1e-6);
  EXPECT_EQ(c[1][0].shader, "zoom-in");
  // No duration is stored for zoom-in, so the default 0.5 s applies and 0.25 s is again halfway.
  EXPECT_NEAR(std::get<float>(c[1][0].uniforms.at("u_progress")), 0.5, 1e-6);
  // A has no list of its own and nothing before it to dissolve from, so neither source gives a
  // pass.
  EXPECT_TRUE(resolve_transitions(p, "s", element_in(p, "s", "A"), kSecond, 10 * kSecond, kSecond).empty());
}

}  // namespace
}  // namespace render_resolve
