/*
 * Pins the arithmetic between a frame rate and the pixels an export starts from: how many frames a
 * scene has, where each one starts, which of them a time range keeps, and how a background text
 * becomes a packed color, then RGBA bytes or YUV planes. Times are integers in millionths of a
 * second. Most expectations are literal values in case tables, while the frame starts are also
 * read from a JSON table and checked both through the single-frame function and through the full
 * list.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "export-pipeline/frame_clock.h"
#include "json/parse.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;

namespace {
// The background is JSON text, and the result is dereferenced unchecked, so it must deserialize.
// Tests look up the scene as "s".
project_model::Project project(std::int64_t duration, std::string_view background = R"({"type":"color","color":"#000"})") {
  return *project_model::deserialize_project(project_value(duration, background));
}
}  // namespace

// The count comes from the duration divided by the rounded step, while each start comes from the
// exact rate. At 60 fps the step 16666.67 rounds to 16667, and 1000000 / 16667 gives 59 frames,
// not 60.
TEST(ExportFrameTimes, Steps) {
  struct Case {
    std::uint32_t num, den;
    std::int64_t duration;
    std::size_t count;
    std::int64_t step;
  } cases[] = {
      {30, 1, 1000000, 30, 33333},     {30000, 1001, 1000000, 29, 33367}, {24000, 1001, 1000000, 23, 41708},
      {25, 1, 1000000, 25, 40000},     {60, 1, 1000000, 59, 16667},       {2000000, 1, 5, 5, 1},
      {30, 1, 33332, 0, 0},            {30, 1, 0, 0, 0},                  {30, 1, -5, 0, 0},
  };
  for (const auto& k : cases) {
    auto t = export_frame_times(project(k.duration), "s", k.num, k.den);
    ASSERT_TRUE(t) << k.num;
    ASSERT_EQ(t->size(), k.count) << k.num << "/" << k.den;
    // Lists of one frame or none have no second entry to read. The tolerance of 1 is needed
    // because starts round up: 33334 against a step of 33333.
    if (k.count > 1) {
      EXPECT_NEAR((*t)[1], k.step, 1);
    }
  }
  // Each frame at its own start, as the page's frames: frame 29 at 0.966667 s, not 29 steps of
  // 33333 ticks (0.966657 s), and frame 210 at 7 s exactly.
  auto t = export_frame_times(project(1000000), "s", 30, 1);
  EXPECT_EQ(t->back(), 966667);
  EXPECT_EQ((*t)[15], 500000);
  // 33333.33 becomes 33334, so a start rounds up and not to the nearest tick.
  EXPECT_EQ((*t)[1], 33334);
  EXPECT_EQ((*export_frame_times(project(8000000), "s", 30, 1))[210], 7000000);
  auto ntsc = export_frame_times(project(2002000), "s", 30000, 1001);
  EXPECT_EQ((*ntsc)[30], 1001000);
  // 2002000 / 33367 is just under 60, so the count drops to 59.
  ASSERT_EQ(ntsc->size(), 59u);
  EXPECT_EQ((*ntsc)[58], 1935267);
  // No frame starts at or after the scene's end, however the rounded steps count them.
  auto hour = export_frame_times(project(3600000000), "s", 30, 1);
  // Dividing by the rounded step 33333 would give 108001, but frame 108000 would start exactly at
  // the scene's end.
  EXPECT_EQ(hour->size(), 108000u);
  EXPECT_LT(hour->back(), 3600000000);
}

// The table of frame starts the page's test reads too: whole and fractional rates, frame 0 to
// thousands of hours in. Each start is where the export draws its frame, and where the page's
// playhead goes for it.
TEST(FrameStartTicks, TheTableThePageSharesHolds) {
  std::ifstream in(EXPORT_PIPELINE_TEST_DIR "/frame_starts.json");
  ASSERT_TRUE(in) << "frame_starts.json is missing";
  std::stringstream text;
  text << in.rdbuf();
  auto doc = json::Doc::parse(text.str());
  ASSERT_TRUE(doc) << doc.error();
  const auto cases = doc->root().find("cases");
  // An empty table would otherwise pass without checking anything.
  ASSERT_TRUE(cases && cases->size() > 0);
  for (std::size_t k = 0; k < cases->size(); ++k) {
    const auto c = (*cases)[k];
    const auto rate = *c.find("rate");
    const auto num = static_cast<std::uint32_t>(rate[0].u()), den = static_cast<std::uint32_t>(rate[1].u());
    const std::int64_t frame = c.find("frame")->i(), start = c.find("start")->i();
    EXPECT_EQ(frame_start_ticks(frame, num, den), start) << num << "/" << den << " frame " << frame;
    // Near the start of a scene, the export's own frame times are those starts.
    if (frame < 2000 && start < 60000000) {
      auto times = export_frame_times(project(60000000), "s", num, den);
      // The size is checked before indexing because the rounded step can leave the list one frame
      // short near the end.
      ASSERT_TRUE(times && static_cast<std::size_t>(frame) < times->size()) << num << "/" << den;
      EXPECT_EQ((*times)[static_cast<std::size_t>(frame)], start) << num << "/" << den << " frame " << frame;
    }
  }
}

// At 2000000 fps the half-tick step still rounds to 1; at 2000001 it would round to 0, so the rate
// is refused. The last case has both a bad scene and a bad rate, and fixes that the scene is
// reported first.
TEST(ExportFrameTimes, Errors) {
  struct Case {
    const char* scene;
    std::uint32_t num, den;
    const char* want;
  } cases[] = {
      {"s", 2000001, 1, "invalid frame rate"}, {"s", 0, 1, "invalid frame rate"},
      {"s", 30, 0, "invalid frame rate"},      {"nope", 0, 1, "scene not found: nope"},
  };
  for (const auto& k : cases) {
    auto t = export_frame_times(project(1000000), k.scene, k.num, k.den);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), k.want);
  }
}

TEST(SelectFrameTimes, Bounds) {
  std::vector<std::int64_t> t = {0, 10, 20, 30};
  EXPECT_EQ(select_frame_times(t, std::nullopt, std::nullopt), t);
  // The range is half-open: 10 is kept and 30 is left out.
  EXPECT_EQ(select_frame_times(t, 10, 30), (std::vector<std::int64_t>{10, 20}));
}

// Colors are packed as alpha, blue, green, red from the high byte down, so "#FF000080" gives
// 0x800000FF. Unusable text falls back to opaque black, short "#fff" included, and only the exact
// lowercase "transparent" gives 0. An unreadable alpha pair counts as opaque.
TEST(BackgroundColor, Texts) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint32_t want;
  } cases[] = {
      {std::nullopt, 0xFF000000u}, {"", 0xFF000000u},           {"#FF000080", 0x800000FFu},
      {"00ff00", 0xFF00FF00u},     {"#fff", 0xFF000000u},       {"#transparent", 0xFF000000u},
      {"transparent", 0u},         {"Transparent", 0xFF000000u}, {"#GG0000", 0xFF000000u},
      {"#+f0000", 0xFF00000Fu},    {"#0000ffzz", 0xFFFF0000u},  {"##00ff00", 0xFF000000u},
  };
  for (const auto& k : cases)
    EXPECT_EQ(parse_background_color(k.text), k.want) << std::string(k.text.value_or("(none)"));
  EXPECT_EQ(project_fallback_color(project(1, R"({"type":"blur","blurIntensity":3})")), 0xFF000000u);
  EXPECT_EQ(project_fallback_color(project(1, R"({"type":"color","color":"#0000ff"})")), 0xFFFF0000u);
}

TEST(SolidFrame, BytesInOrder) {
  ExportConfig c;
  c.width = 2;
  c.height = 1;
  ExportFrame f = solid_frame(c, parse_background_color(std::string_view("#0000ff")));
  EXPECT_EQ(f.pixels, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 255, 255}));
  c.width = 3, c.height = 2;
  // Six pixels of four bytes each make 24.
  EXPECT_EQ(solid_frame(c, 0).pixels, std::vector<std::uint8_t>(24, 0));
  // As the encoder's planes: pure blue in BT.709 limited range, the alpha dropped.
  c.width = 4, c.height = 2;
  ExportFrame planes = solid_frame(c, parse_background_color(std::string_view("#0000ff80")), EncoderInput::Yuv420p);
  EXPECT_EQ(planes.input, EncoderInput::Yuv420p);
  // Eight luma bytes come first, then two U and two V, since each chroma sample covers a 2 by 2
  // block.
  EXPECT_EQ(planes.pixels, (std::vector<std::uint8_t>{32, 32, 32, 32, 32, 32, 32, 32, 240, 240, 118, 118}));
}

TEST(Bt709LimitedYuv, TheStandardsValues) {
  struct Case {
    std::array<std::uint8_t, 3> rgb, yuv;
  } cases[] = {{{0, 0, 0}, {16, 128, 128}},     {{255, 255, 255}, {235, 128, 128}}, {{255, 0, 0}, {63, 102, 240}},
               {{0, 255, 0}, {173, 42, 26}},    {{0, 0, 255}, {32, 240, 118}},     {{128, 128, 128}, {126, 128, 128}},
               {{224, 172, 105}, {169, 93, 154}}};
  // The cast prints the red value as a number; a uint8_t would be streamed as a character.
  for (const auto& k : cases) EXPECT_EQ(bt709_limited_yuv(k.rgb[0], k.rgb[1], k.rgb[2]), k.yuv) << int(k.rgb[0]);
}
