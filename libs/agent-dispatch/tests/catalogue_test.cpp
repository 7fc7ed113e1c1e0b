// The transition and effect catalogues and the families that read them: transitions, presets
// and generic "apply_" effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <set>

#include "agent-dispatch/handlers/effect.h"
#include "agent-dispatch/handlers/transition.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

// Counts every allocation of this test program while `counting` is set.
namespace {
// Off at start, so start-up and gtest's own work leave the count alone. The look-up test switches
// it on around its look-ups and off again before it checks the result.
std::atomic<bool> counting{false};
// Atomic because operator new may run on any thread. Relaxed order is enough: the test resets and
// reads the count on its own thread, and no other data is published through it.
std::atomic<long> allocations{0};
}  // namespace

// Replaces the global operator new for the whole program. A request of 0 bytes asks malloc for 1,
// since malloc(0) may return null while this form must not. A null from malloc becomes
// std::bad_alloc, because callers of this form do not test for null.
void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The other forms take from malloc too, since one delete below frees them all: the library's
// own (a sanitizer's above all) would pair with a free of its own.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // Counted before malloc runs, so a request that fails and returns null is counted too.
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
// The array forms forward to the single forms instead of calling malloc themselves, so one array
// allocation adds 1 to the count, not 0 or 2.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// What the replaced operator new takes from malloc goes back to free: the library's own delete
// need not pair with malloc (a sanitizer's does not). The compiler sees free() meet a pointer
// from operator new wherever the two inline together and warns, not knowing they are this pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The size is ignored, as free needs nothing but the pointer.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The language calls this form when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
// The array new hands on malloc's pointer unshifted, so it can go straight back to free.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Works on its own copy, so the caller's name stays as it is: "dip_to_black" gives "dip-to-black".
std::string dashed(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}
// Cuts the prefix first and tests the suffix on what is left, so the two cannot share a character:
// "apply_transition" without "apply_" is "transition", one byte shorter than "_transition", and
// stays whole. The size test must come before the second substr, whose start would otherwise wrap
// below zero and throw. A part that is not there is left out silently.
std::string strip(std::string_view s, std::string_view prefix, std::string_view suffix) {
  if (s.substr(0, prefix.size()) == prefix) s.remove_prefix(prefix.size());
  if (s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix) s.remove_suffix(suffix.size());
  return std::string(s);
}

}  // namespace

// Compares two ways to derive an id from a name with the id stored in the row. Adding or removing
// a row means changing the totals below as well.
TEST(TransitionCatalogue, RowsAndTheRule) {
  EXPECT_EQ(TRANSITION_CATALOGUE.size(), 252u);
  // Equal neighbours pass this test, so it does not rule out duplicates; the size of the names set
  // does that further down.
  EXPECT_TRUE(std::is_sorted(TRANSITION_CATALOGUE.begin(), TRANSITION_CATALOGUE.end(),
                             [](auto& a, auto& b) { return a.name < b.name; }));
  // Held out of the by_rule count. Some of them would match by plain dashes: apply_blur_transition
  // has the id "blur". It is listed because resolve_transition_id turns "blur" into
  // "blur-dissolve", so the richer rule gives another id than the row.
  const std::set<std::string_view> special = {"apply_crossfade", "apply_dip_to_black", "apply_dip_to_white",
                                              "apply_blur_transition", "apply_dissolve_transition",
                                              "apply_dip_to_black_transition", "apply_dip_to_white_transition"};
  std::set<std::string_view> names;
  std::size_t by_rule = 0;
  std::set<std::string_view> rule_disagrees;
  for (const auto& r : TRANSITION_CATALOGUE) {
    names.insert(r.name);
    EXPECT_TRUE(is_transition_tool(r.name)) << r.name;
    // The comparison binds tighter than +=, so a row that follows the plain rule adds 1 and
    // another adds 0.
    if (!special.count(r.name)) by_rule += dashed(strip(r.name, "apply_", "_transition")) == r.id;
    // Unlike dashed, resolve_transition_id also knows aliases, such as "checker_board" for
    // "checker". Names where that changes the outcome are collected instead of failing at once, so
    // the whole set can be compared below.
    if (resolve_transition_id(strip(r.name, "apply_", "_transition")) != r.id) rule_disagrees.insert(r.name);
    EXPECT_EQ(transition_catalogue(r.name, {}), r.id) << r.name;
  }
  EXPECT_EQ(names.size(), 252u);
  // 252 rows less the 7 special ones: no row outside that set may break the plain rule.
  EXPECT_EQ(by_rule, 245u);
  for (auto n : special) EXPECT_TRUE(names.count(n)) << n;
  // Where the name-derived id and the catalogue differ, the catalogue wins.
  EXPECT_EQ(rule_disagrees, (std::set<std::string_view>{"apply_blur_transition", "apply_dip_to_black_transition",
                                                         "apply_dip_to_white_transition", "apply_dissolve_transition"}));
  // Aliases match by exact case and other text keeps its case: "Crossfade" is not the alias
  // "crossfade", so it comes back unchanged instead of as "cross-dissolve".
  EXPECT_EQ(resolve_transition_id("Slide_Left"), "Slide-Left");
  EXPECT_EQ(resolve_transition_id("checker_board"), "checker");
  EXPECT_EQ(resolve_transition_id("Crossfade"), "Crossfade");
}

TEST(TransitionCatalogue, ClaimsAndPlans) {
  // A middle part may be empty, as in "apply__transition", where prefix and suffix meet without
  // sharing a character. Names without the suffix, such as apply_crossfade, are claimed too.
  for (const char* n : {"apply_crossfade", "apply_dip_to_black", "apply_dip_to_white", "apply_transition",
                        "apply_x_transition", "apply__transition"})
    EXPECT_TRUE(is_transition_tool(n)) << n;
  // Both ends are needed and case counts. A single trailing underscore is enough to lose the claim
  // for apply_crossfade.
  for (const char* n : {"apply_x", "apply_crossfade_", "Apply_x_transition", "apply_x_Transition", "x_transition", "_transition"})
    EXPECT_FALSE(is_transition_tool(n)) << n;

  const DispatchContext sel = family_test::ctx("e1");
  // Needs a claimed name and a selected element: the outcome and its action are dereferenced
  // untested, and std::get throws if the action is of another kind.
  auto id = [&](const char* name, const char* params) {
    auto out = plan_transition(name, sel, family_test::params(params));
    return std::get<ApplyTransition>(*out->action).transition_type;
  };
  // For apply_transition, "transitionType" is read before "type", and an empty text or a number
  // passes on: with 7 and "checkerboard" the id is "checker". With neither key it is "transition".
  // Slide, wipe and push append the direction in lower case with its spaces kept, so "top left"
  // gives "wipe-top left"; zoom_in ignores it. A named transition such as apply_crossfade ignores
  // "type".
  struct Row {
    const char* name;
    const char* params;
    const char* id;
  } rows[] = {
      {"apply_transition", R"({"transitionType":"crossfade"})", "cross-dissolve"},
      {"apply_transition", R"({"type":"dip_to_white"})", "fade-to-white"},
      {"apply_transition", R"({"type":"Slide_Left"})", "Slide-Left"},
      {"apply_transition", "{}", "transition"},
      {"apply_transition", R"({"transitionType":"","type":"blur"})", "blur-dissolve"},
      {"apply_transition", R"({"transitionType":7,"type":"checkerboard"})", "checker"},
      {"apply_slide_transition", R"({"direction":"Left"})", "slide-left"},
      {"apply_wipe_transition", R"({"direction":"top left"})", "wipe-top left"},
      {"apply_push_transition", R"({"direction":"UP"})", "push-up"},
      {"apply_slide_transition", "{}", "slide"},
      {"apply_zoom_in_transition", R"({"direction":"left"})", "zoom-in"},
      {"apply_blur_transition", "{}", "blur"},
      {"apply_dissolve_transition", "{}", "dissolve"},
      {"apply_fade_to_white_transition", "{}", "fade-to-white"},
      {"apply_rocket_swoosh_transition", "{}", "rocket-swoosh"},
      {"apply_x_transition", "{}", "x"},
      {"apply_crossfade", R"({"type":"wipe"})", "cross-dissolve"},
  };
  for (const auto& r : rows) EXPECT_EQ(id(r.name, r.params), r.id) << r.name << " " << r.params;

  // Without a duration the plan gets 0.5 seconds, and action_type keeps the tool's name beside the
  // resolved id.
  EXPECT_EQ(route("apply_crossfade", "{}", sel),
            R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"e1","transition_type":"cross-dissolve","duration_seconds":0.5,"action_type":"apply_crossfade"}})");
  // A number given as text is read like a number.
  EXPECT_EQ(route("apply_fade_transition", R"({"duration":"1.25"})", sel),
            R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"e1","transition_type":"fade","duration_seconds":1.25,"action_type":"apply_fade_transition"}})");
  // The unit makes the whole text unreadable, so the default 0.5 is used, not 2.
  EXPECT_EQ(route("apply_fade_transition", R"({"duration":"2s"})", sel),
            R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"e1","transition_type":"fade","duration_seconds":0.5,"action_type":"apply_fade_transition"}})");
  // The duration has no lower bound in the plan: -4 goes through as -4.0.
  EXPECT_EQ(route("apply_fade_transition", R"({"duration":-4})", sel),
            R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"e1","transition_type":"fade","duration_seconds":-4.0,"action_type":"apply_fade_transition"}})");
  EXPECT_EQ(route("apply_transition", R"({"type":"wipe","duration":1})"),
            R"({"ok":false,"code":"missing_selection","message":"No element selected"})");
}

TEST(EffectCatalogue, RowsGroupsAndIds) {
  EXPECT_EQ(EFFECT_PRESETS.size(), 391u);
  // Length comes first and the alphabet second, so a new row belongs among names of its own
  // length. That is why the checks below can read the shortest and longest length from the two
  // ends.
  EXPECT_TRUE(std::is_sorted(EFFECT_PRESETS.begin(), EFFECT_PRESETS.end(), [](auto& a, auto& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  }));
  std::map<std::string, int> groups;
  // Holds categories, not names, for an id. Two names of one category sharing an id would collapse
  // into one entry, which the totals below would show.
  std::map<std::string_view, std::set<std::string>> names_of_id;
  for (const auto& r : EFFECT_PRESETS) {
    std::string_view n = r.name;
    // Looks at the two ends of the name, so apply_cat_filter_effect counts as an effect. Whatever
    // fits no test falls into "body", whose fixed total would expose a stray name.
    std::string group = n.substr(0, 4) == "add_" ? "text" : n.ends_with("_effect") ? "effect" : n.ends_with("_filter") ? "filter" : "body";
    ++groups[group];
    // Text names lose just "add_"; the others lose "apply_" and the suffix of their own group. So
    // "apply_food_warm_filter" becomes "food_warm", and with dashes the id "food-warm".
    std::string stem = group == "text" ? std::string(n.substr(4)) : strip(n, "apply_", "_" + group);
    EXPECT_EQ(dashed(stem), r.id) << r.name;
    names_of_id[r.id].insert(group);
    EXPECT_EQ(resolve_effect_preset(n), r.id);
    for (char c : n) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << n;
  }
  // The four groups add up to the 391 rows: 15 + 262 + 89 + 25.
  EXPECT_EQ(groups, (std::map<std::string, int>{{"body", 15}, {"effect", 262}, {"filter", 89}, {"text", 25}}));
  EXPECT_EQ(names_of_id.size(), 347u);
  std::size_t shared = 0;
  for (const auto& [id, g] : names_of_id) {
    EXPECT_LE(g.size(), 2u) << id;
    shared += g.size() == 2;  // two names, always two categories
  }
  // 347 ids plus 44 second categories make 391, the number of rows, so no two names of the same
  // category share an id.
  EXPECT_EQ(shared, 44u);
  EXPECT_EQ(EFFECT_PRESETS.front().name, "add_pop_in");
  EXPECT_EQ(EFFECT_PRESETS[1].name.size(), 12u);  // add_pop_in alone has 10 bytes
  EXPECT_EQ(EFFECT_PRESETS.back().name.size(), 34u);
  // Both names have 34 bytes, the greatest length in the catalogue, so they try the upper end of
  // the look-up.
  EXPECT_EQ(resolve_effect_preset("apply_negative_graffiti_iii_effect"), "negative-graffiti-iii");
  EXPECT_EQ(resolve_effect_preset("apply_overlay_paper_texture_effect"), "overlay-paper-texture");
}

TEST(EffectCatalogue, NearMissesAreDeclinedAndTheLookUpAllocatesNothing) {
  std::vector<std::string> misses;
  // Makes three near misses per row: one byte too long, one byte too short, and the right length
  // with a capital first letter. They differ from a real name by a single byte.
  for (const auto& r : EFFECT_PRESETS) {
    std::string n(r.name);
    misses.push_back(n + " ");
    misses.push_back(n.substr(0, n.size() - 1));
    std::string upper = n;
    // The arithmetic needs a lower-case ASCII letter in front: 'a' - 'a' + 'A' gives 'A'.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    misses.push_back(upper);
  }
  for (const char* n : {"Apply_Vintage_Filter", "apply_vintage", "apply_unknown_effect", "apply_vintage_filters", ""})
    misses.emplace_back(n);
  // A name of 102400 bytes must be declined like a short one, and in the counted part below
  // without an allocation.
  misses.push_back(std::string(100 * 1024, 'a'));
  for (const auto& m : misses) EXPECT_FALSE(resolve_effect_preset(m)) << m;

  // The strings in misses are built before counting starts, since building them allocates. Inside
  // the counted part the results are just added up, because a failing EXPECT would allocate for
  // its message.
  std::size_t found = 0;
  (void)resolve_effect_preset("add_pop_in");  // builds the set once
  allocations = 0;
  counting = true;
  for (const auto& r : EFFECT_PRESETS) found += resolve_effect_preset(r.name).has_value();
  // The misses must add nothing, so a total of 391 shows both that the names were found and that
  // the near misses were not.
  for (const auto& m : misses) found += resolve_effect_preset(m).has_value();
  counting = false;
  EXPECT_EQ(found, 391u);
  EXPECT_EQ(allocations.load(), 0);
}

// Presets answer with a message that names their category; generic effects answer without one. The
// preset must be tried first: the generic rule treats a name containing "filter" as a filter, and
// would turn apply_cat_filter_effect into a "noir" look.
TEST(EffectFamilies, PresetsAndGenericEffects) {
  const DispatchContext sel = family_test::ctx("e1");
  const DispatchContext known = family_test::ctx("e1", "t1");
  // Has a track but no element. The add_pop_in row names e2 itself, and its plan carries no
  // track_id: the context's track is not lent to an element named in params.
  const DispatchContext none = family_test::ctx(std::nullopt, "t9");
  // The "filter" field appears just where is_filter is true. A generic filter without a look, or
  // with an empty one, gets "noir". The generic effect type is the rest of the name with its case
  // kept, even when empty, as for "apply_".
  const family_test::Row rows[] = {
      {"apply_vintage_filter", "{}", &sel,
       R"({"ok":true,"code":"ok","message":"Preset filter: vintage","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"vintage","is_filter":true,"filter":"vintage"}})"},
      {"apply_clone_body", "{}", &known,
       R"({"ok":true,"code":"ok","message":"Preset bodyEffect: clone","planned":{"kind":"applyEffect","element_id":"e1","track_id":"t1","effect_type":"clone","is_filter":false}})"},
      {"apply_clone_effect", "{}", &sel,
       R"({"ok":true,"code":"ok","message":"Preset effect: clone","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"clone","is_filter":false}})"},
      // Shared ids, different categories.
      {"apply_food_warm_effect", "{}", &sel,
       R"({"ok":true,"code":"ok","message":"Preset effect: food-warm","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"food-warm","is_filter":false}})"},
      {"apply_food_warm_filter", "{}", &sel,
       R"({"ok":true,"code":"ok","message":"Preset filter: food-warm","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"food-warm","is_filter":true,"filter":"food-warm"}})"},
      {"add_pop_in", R"({"elementId":"e2"})", &none,
       R"({"ok":true,"code":"ok","message":"Preset textAnimation: pop-in","planned":{"kind":"applyEffect","element_id":"e2","effect_type":"pop-in","is_filter":false}})"},
      // "filter" in the middle of an effects name is still an effect.
      {"apply_cat_filter_effect", "{}", &sel,
       R"({"ok":true,"code":"ok","message":"Preset effect: cat-filter","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"cat-filter","is_filter":false}})"},
      {"apply_corvanth_filter", "{}", &none, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      // Generic: the rest of the name, or a filter look.
      {"apply_filter", R"({"filter":"sepia"})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"filter","is_filter":true,"filter":"sepia"}})"},
      {"apply_filter", R"({"filter":""})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"filter","is_filter":true,"filter":"noir"}})"},
      {"apply_retro_filter_pack", "{}", &known,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","track_id":"t1","effect_type":"filter","is_filter":true,"filter":"noir"}})"},
      {"apply_blur", "{}", &sel, R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"blur","is_filter":false}})"},
      {"apply_Blur", "{}", &sel, R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"Blur","is_filter":false}})"},
      {"apply_", "{}", &sel, R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"","is_filter":false}})"},
      {"enable_chroma", "{}", &sel, R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"chroma_key","is_filter":false}})"},
      {"apply_film_look", "{}", &none, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {"Apply_blur", "{}", &sel, R"({"ok":false,"code":"unsupported","message":"Unknown action type: Apply_blur"})"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
  // These begin with "apply_" too, but the generic step must pass them on; otherwise
  // apply_crossfade, for one, would be planned as an effect instead of a transition.
  for (const char* n : {"apply_keyframe", "apply_audio_reverb", "apply_audio_effect", "apply_crossfade",
                        "apply_wipe_transition", "apply_slow_motion", "apply_freeze_frame_loop", "apply_speed_transition"})
    EXPECT_FALSE(plan_generic_effect(n, sel, {})) << n;
}
