/*
 * Builds small project documents as text, resolves one scene of each into a plan and compares the
 * plan's items, their order and their fields with what is expected. Most tests go through plan_of,
 * which parses and resolves, and many then reduce the result with ids to a list of strings so that
 * order shows at a glance. The fade and span tests at the end call their functions directly with
 * tick values, and the missing-scene test calls the resolver itself to read its error.
 */
#include "render-resolve/plan.h"

#include <gtest/gtest.h>

#include "support.h"

namespace render_resolve {
namespace {

using namespace rr_test;
namespace pi = plan_item;

// The element ids (or media ids of blur items, "bg:" + colour) of a plan, in order.
std::vector<std::string> ids(const ScenePlan& plan) {
  std::vector<std::string> out;
  for (const auto& item : plan.items) {
    std::visit(
        [&](const auto& i) {
          using T = std::decay_t<decltype(i)>;
          // The choice is made at compile time because the two background types have no
          // element_id; an ordinary if would not compile for them. An item type added without an
          // element_id needs its own branch here.
          if constexpr (std::is_same_v<T, pi::ColorBackground>) {
            out.push_back("bg:" + i.color);
          } else if constexpr (std::is_same_v<T, pi::BlurBackground>) {
            out.push_back("blur:" + i.media_id);
          } else {
            out.push_back(i.element_id);
          }
        },
        item);
  }
  return out;
}

// A failed resolve is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The caller then gets an empty plan and carries on, so a test that indexes items should
// assert their count first.
ScenePlan plan_of(const std::string& text, std::string_view scene_id = "s") {
  auto p = project(text);
  auto r = resolve_scene_frame(p, scene_id);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : ScenePlan{};
}

// This background adds no item of its own, so the plans built with it hold elements alone.
constexpr std::string_view kTransparent = R"({"type":"color","color":"transparent"})";

// The overlay tracks are given as a, b, c and come out as c, b, a after the main track's m. The
// spans are all equal, so track order alone decides.
TEST(ScenePlan, TrackOrderMainThenOverlaysFromLastToFirst) {
  auto text = doc({scene("s", track("video", {el("video", "m", 0, 10)}),
                         {track("video", {el("video", "a", 0, 10)}),
                          track("text", {el("text", "b", 0, 10)}),
                          track("graphic", {el("graphic", "c", 0, 10, R"("definitionId":"d")")})})},
                  kTransparent, 777);
  ScenePlan plan = plan_of(text);
  EXPECT_EQ(ids(plan), (std::vector<std::string>{"m", "c", "b", "a"}));
  EXPECT_EQ(plan.background_color, "transparent");
  EXPECT_EQ(plan.duration, 777);  // the project's, though the elements end at 10
  EXPECT_EQ(plan.canvas_size.width, 1920u);
  EXPECT_EQ(plan.canvas_size.height, 1080u);
}

// Hidden tracks drop out, the main one included, and so do hidden elements. Audio elements drop
// out even on a video track, as au2 does, while a muted video track still gives its picture. The
// last overlay comes first, hence v before muted-ok.
TEST(ScenePlan, HiddenTracksAndElementsAudioAndOtherGroups) {
  std::string main_hidden = track("video", {el("video", "m", 0, 10)}, R"("hidden":true)");
  std::string muted = track("video", {el("video", "muted-ok", 0, 10)}, R"("muted":true)");
  std::string hidden = track("text", {el("text", "hidden-track", 0, 10)}, R"("hidden":true)");
  std::string audio = track("audio", {el("audio", "au", 0, 10)});
  std::string mixed = track("video", {el("video", "v", 0, 10), el("audio", "au2", 0, 10),
                                      el("image", "gone", 0, 10, R"("hidden":true)")});
  // The extra groups are spliced in two characters before the end of the scene text, so this
  // depends on how the scene helper closes its JSON.
  std::string s = scene("s", main_hidden, {muted, hidden, audio, mixed});
  // Elements in the graphic and effect groups are never drawn.
  s.insert(s.size() - 2, ",\"graphic\":[" + track("graphic", {el("graphic", "g", 0, 1, R"("definitionId":"d")")}) +
                             "],\"effect\":[" + track("effect", {el("effect", "fx", 0, 1, R"("effectType":"blur")")}) + "]");
  ScenePlan plan = plan_of(doc({s}, kTransparent));
  EXPECT_EQ(ids(plan), (std::vector<std::string>{"v", "muted-ok"}));
}

// The start time decides first, so late comes last although it is written first. Among equal
// starts, upper case sorts before lower case, and a prefix before the longer id: B, a, ab, b.
TEST(ScenePlan, ElementsSortByStartThenIdBytes) {
  auto text = doc({scene("s", track("video", {el("video", "late", 5, 1), el("video", "b", 0, 1),
                                              el("video", "ab", 0, 1), el("video", "a", 0, 1),
                                              el("video", "B", 0, 1), el("video", "\u00e9", 0, 1),
                                              el("video", "z", 0, 1)}))},
                  kTransparent);
  // Bytes compare unsigned: "é" (0xC3 0xA9) comes after "z".
  EXPECT_EQ(ids(plan_of(text)), (std::vector<std::string>{"B", "a", "ab", "b", "z", "\xC3\xA9", "late"}));
}

TEST(ScenePlan, ColourBackgroundIsExactlyTransparentOrAnItem) {
  struct Case {
    std::string_view color;
    bool item;
  } cases[] = {{"transparent", false}, {"Transparent", true}, {"", true}, {"#123456", true}};
  // The colour is kept in background_color in each case, whether or not it also becomes an item.
  for (const auto& c : cases) {
    std::string bg = R"({"type":"color","color":")" + std::string(c.color) + "\"}";
    ScenePlan plan = plan_of(doc({scene("s", track("video", {}))}, bg));
    EXPECT_EQ(plan.items.size(), c.item ? 1u : 0u) << c.color;
    EXPECT_EQ(plan.background_color, std::string(c.color));
    if (c.item) {
      EXPECT_EQ(std::get<pi::ColorBackground>(plan.items[0]).color, c.color);
    }
  }
}

// Blur items come before the elements and are ordered by start: mi at 0, then m2 at 100, although
// v2 is written first. v1 is given no mediaId here and yields no blur item, but it still appears
// as an element, which makes two blur items and four elements.
TEST(ScenePlan, BlurBackgroundFromTheMainTrack) {
  constexpr std::string_view kBlur = R"({"type":"blur","blurIntensity":4})";
  std::string main = track("video", {el("video", "v2", 100, 10, R"("mediaId":"m2")"),
                                     el("video", "v1", 50, 10), el("image", "i", 0, 10, R"("mediaId":"mi")"),
                                     el("text", "t", 0, 10)}, "");
  // The text element sits on a video track here; it is not a blur source.
  ScenePlan plan = plan_of(doc({scene("s", main)}, kBlur));
  EXPECT_FALSE(plan.background_color);
  ASSERT_EQ(plan.items.size(), 6u);
  // The last field tells an image source (true) from a video source (false).
  EXPECT_EQ(std::get<pi::BlurBackground>(plan.items[0]), (pi::BlurBackground{"mi", 0, 10, true}));
  EXPECT_EQ(std::get<pi::BlurBackground>(plan.items[1]), (pi::BlurBackground{"m2", 100, 10, false}));
  EXPECT_EQ(ids(plan), (std::vector<std::string>{"blur:mi", "blur:m2", "i", "t", "v1", "v2"}));
  EXPECT_EQ(std::get<pi::Media>(plan.items[2]), (pi::Media{"i", 0, 10, true, {}}));

  // A hidden main track supplies no blur sources either, so the plan is empty.
  std::string hidden = track("video", {el("video", "v", 0, 10, R"("mediaId":"m")")}, R"("hidden":true)");
  ScenePlan none = plan_of(doc({scene("s", hidden)}, kBlur));
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(none.background_color);
}

// Each element has a different start and duration, so swapped fields would show. The sticker
// states a width but no height, and the height stays unset. An effect placed on the main track
// does get an item, unlike one in the scene's effect group.
TEST(ScenePlan, EveryKindCarriesItsFields) {
  std::string main = track("video", {
      el("sticker", "st", 1, 2, R"("stickerId":"sid","intrinsicWidth":64.5)"),
      el("graphic", "gr", 2, 3, R"("definitionId":"def")"),
      el("effect", "ef", 3, 4, R"("effectType":"glow")"),
      el("htmlcss", "hc", 4, 5, R"("htmlContent":"","cssContent":"")"),
  });
  ScenePlan plan = plan_of(doc({scene("s", main)}, kTransparent));
  ASSERT_EQ(plan.items.size(), 4u);
  EXPECT_EQ(std::get<pi::Sticker>(plan.items[0]),
            (pi::Sticker{"st", "sid", 1, 2, 64.5, std::nullopt, {}}));
  EXPECT_EQ(std::get<pi::Graphic>(plan.items[1]), (pi::Graphic{"gr", "def", 2, 3, {}}));
  EXPECT_EQ(std::get<pi::Effect>(plan.items[2]), (pi::Effect{"ef", "glow", 3, 4}));
  EXPECT_EQ(std::get<pi::HtmlCss>(plan.items[3]), (pi::HtmlCss{"hc", 4, 5, {}}));
}

// Fades are read from the name tags fadeElement writes, for every kind with a picture.
TEST(ScenePlan, FadesComeFromTheNameTags) {
  auto named = [](std::string_view type, std::string_view id, Ticks start, std::string_view name,
                  std::string_view extra = "") {
    // The replaced text is exactly 10 characters long and must match what el writes; if it were
    // not found, replace would throw std::out_of_range.
    std::string e = el(type, id, start, 10, extra);
    e.replace(e.find(R"("name":"n")"), 10, "\"name\":\"" + std::string(name) + "\"");
    return e;
  };
  std::string main = track("video", {
      named("video", "v", 0, "Clip [fade_in=1.000] [fade_out=0.500] [fade_in=2.000]"),
      named("text", "t", 1, "Title [fade_out=0.250]"),
      named("htmlcss", "h", 2, "Card [fade_in=0.001]", R"("htmlContent":"","cssContent":"")"),
  });
  ScenePlan plan = plan_of(doc({scene("s", main)}, kTransparent));
  ASSERT_EQ(plan.items.size(), 3u);
  // The first of two fade_in tags counts, so 1.000 wins over 2.000. Tags are in seconds and ticks
  // are millionths: 0.500 becomes 500000.
  EXPECT_EQ(std::get<pi::Media>(plan.items[0]).fades, (Fades{2000000, 500000}));
  EXPECT_EQ(std::get<pi::Text>(plan.items[1]).fades, (Fades{std::nullopt, 250000}));
  EXPECT_EQ(std::get<pi::HtmlCss>(plan.items[2]).fades, (Fades{1000, std::nullopt}));
}

TEST(FadeOpacity, RampsOverTheStartAndTheEnd) {
  struct Case {
    Fades fades;
    Ticks local, duration;
    float want;
  };
  // The fade-in factor is local / fade and the fade-out factor is (duration - local) / fade, each
  // at most 1. With a fade-out of 4, local 8 of 10 gives 2 / 4 = 0.5. Zero and negative lengths
  // count as no fade. In the last case one tick remains of a huge fade-out, so the result is
  // practically 0.
  const Case cases[] = {
      {{}, 5, 10, 1.0f},
      {{4, std::nullopt}, 0, 10, 0.0f},
      {{4, std::nullopt}, 1, 10, 0.25f},
      {{4, std::nullopt}, 4, 10, 1.0f},
      {{std::nullopt, 4}, 8, 10, 0.5f},
      {{std::nullopt, 4}, 6, 10, 1.0f},
      {{std::nullopt, 4}, 10, 10, 0.0f},
      {{8, 8}, 5, 10, 0.625f * 0.625f},  // overlapping fades multiply
      {{20, std::nullopt}, 5, 10, 0.25f},  // longer than the element: the ramp is cut off
      {{0, -5}, 5, 10, 1.0f},
      {{std::numeric_limits<Ticks>::max(), std::numeric_limits<Ticks>::max()}, std::numeric_limits<Ticks>::max() - 1,
       std::numeric_limits<Ticks>::max(), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.local));
    EXPECT_NEAR(fade_opacity(c.fades, c.local, c.duration), c.want, 1e-6);
  }
}

// Scene ids match exactly, so S does not find s. The error carries the requested id both in its
// message and as a field, even when the project has no scenes.
TEST(ScenePlan, MissingSceneCarriesTheId) {
  auto p = project(doc({scene("s", track("video", {}))}));
  auto r = resolve_scene_frame(p, "X");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "scene not found: X");
  EXPECT_FALSE(resolve_scene_frame(p, "S").ok());
  p.scenes.clear();
  EXPECT_EQ(resolve_scene_frame(p, "s").error().scene_id, "s");
}

TEST(ScenePlan, SpanEndSaturates) {
  // The start plus 100 would overflow, so the end stops at the largest tick: max - 1 is still
  // inside, and max - 6 lies one tick before the start. A colour background has no span and is
  // active even at a negative time.
  PlanItem item = pi::Media{"m", std::numeric_limits<Ticks>::max() - 5, 100, false, {}};
  EXPECT_TRUE(plan_item_active_at(item, std::numeric_limits<Ticks>::max() - 1));
  EXPECT_FALSE(plan_item_active_at(item, std::numeric_limits<Ticks>::max() - 6));
  EXPECT_TRUE(plan_item_active_at(pi::ColorBackground{"#000"}, -1));
}

}  // namespace
}  // namespace render_resolve
