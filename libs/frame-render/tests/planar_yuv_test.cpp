// Frames read back as the planes of 4:2:0 YUV against ffmpeg's own scale conversion of the same
// RGBA frame to BT.709 limited range: colour bars with their sharp edges both ways, and skin
// tones, at a width whose chroma rows fill the packed rows and at one whose rows end half way
// through a texel (and an odd number of chroma rows).
#include <algorithm>
#include <cstdlib>

#include "render_support.h"

namespace frame_render {
namespace {

using namespace render_test;

class PlanarYuv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = scratch_dir("planar-yuv"); }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // High-definition colour bars with five skin-tone patches across the middle.
  static fs::path picture(std::uint32_t w, std::uint32_t h) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const fs::path png = dir_ / ("bars-" + size + ".png");
    if (fs::exists(png)) return png;
    std::string boxes;
    const char* tones[] = {"0x8D5524", "0xC68642", "0xE0AC69", "0xF1C27D", "0xFFDBAC"};
    for (int i = 0; i < 5; ++i)
      boxes += ",drawbox=x=" + std::to_string(w * i / 5) + ":y=" + std::to_string(h * 2 / 5) +
               ":w=" + std::to_string(w / 5) + ":h=" + std::to_string(h / 5) + ":color=" + tones[i] + ":t=fill";
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "smptehdbars=s=" + size + boxes, "-frames:v", "1", png.string()}));
    return png;
  }
  static std::string project(std::uint32_t w, std::uint32_t h) {
    return doc(track("video", {el("image", "i", 0, 1000000, R"("mediaId":"bars")")}), {},
               R"({"type":"color","color":"#000000"})", w, h);
  }
  static inline fs::path dir_;
};

// The largest difference per plane between ours and ffmpeg's, and how many samples differ.
struct PlaneGap {
  int largest = 0;
  std::size_t differing = 0;
};
std::array<PlaneGap, 3> compare_planes(const std::vector<std::uint8_t>& ours, const std::string& theirs,
                                       std::uint32_t w, std::uint32_t h) {
  const std::size_t luma = std::size_t(w) * h, chroma = std::size_t(w / 2) * (h / 2);
  const std::size_t starts[] = {0, luma, luma + chroma, luma + 2 * chroma};
  std::array<PlaneGap, 3> gaps{};
  for (int p = 0; p < 3; ++p)
    for (std::size_t i = starts[p]; i < starts[p + 1]; ++i) {
      const int d = std::abs(int(ours[i]) - int(static_cast<unsigned char>(theirs[i])));
      gaps[p].largest = std::max(gaps[p].largest, d);
      gaps[p].differing += d != 0;
    }
  return gaps;
}

TEST_F(PlanarYuv, ColourBarsAndSkinTonesAsFfmpegConvertsThem) {
  auto bgra = FrameRenderer::create({.bgra_test_mode = true});
  ASSERT_TRUE(bgra.ok()) << bgra.error();
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{320, 180}, {198, 110}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Parsed p = parse(project(w, h));
    const MediaPaths paths{{"bars", picture(w, h).string()}};
    auto rgba = render_project_frame(shared_renderer(), p.project, "s", 0, paths, std::nullopt);
    ASSERT_TRUE(rgba.ok()) << rgba.error();
    auto planar = render_project_frame(shared_renderer(), p.project, "s", 0, paths, std::nullopt, {}, nullptr,
                                       FrameLayout::Yuv420p);
    ASSERT_TRUE(planar.ok()) << planar.error();
    EXPECT_EQ(planar->layout, FrameLayout::Yuv420p);
    ASSERT_EQ(planar->pixels.size(), std::size_t(w) * h * 3 / 2);

    const fs::path raw = dir_ / "frame.rgba", converted = dir_ / "frame.yuv";
    write_file(raw, std::string(rgba->pixels.begin(), rgba->pixels.end()));
    ASSERT_TRUE(ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", std::to_string(w) + "x" + std::to_string(h), "-i",
                        raw.string(), "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p",
                        "-f", "rawvideo", converted.string()}));
    const std::string theirs = read_file(converted);
    ASSERT_EQ(theirs.size(), planar->pixels.size());
    const auto gaps = compare_planes(planar->pixels, theirs, w, h);
    const char* names[] = {"Y", "U", "V"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_LE(gaps[i].largest, 1) << names[i];
      // Rounding apart, the same numbers: a filter or a siting off by a sample differs along
      // every edge of the bars.
      EXPECT_LT(gaps[i].differing, planar->pixels.size() / 50) << names[i];
    }

    // A device that transfers BGRA gives the same planes.
    auto swapped = render_project_frame(**bgra, p.project, "s", 0, paths, std::nullopt, {}, nullptr,
                                        FrameLayout::Yuv420p);
    ASSERT_TRUE(swapped.ok()) << swapped.error();
    EXPECT_TRUE(swapped->pixels == planar->pixels);
  }
}

TEST_F(PlanarYuv, OddSizesAreRefusedAndTheReadbackBufferIsShared) {
  Parsed odd = parse(doc(track("video", {}), {}, R"({"type":"color","color":"#ff0000"})", 65, 36));
  auto f = render_project_frame(shared_renderer(), odd.project, "s", 0, {}, std::nullopt, {}, nullptr,
                                FrameLayout::Yuv420p);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text, "4:2:0 frames need an even width and height, not 65x36");

  // Planar frames take no buffer of their own: the RGBA frame's is larger.
  Parsed red = parse(doc(track("video", {}), {}, R"({"type":"color","color":"#ff0000"})", 64, 36));
  ASSERT_TRUE(render_project_frame(shared_renderer(), red.project, "s", 0, {}, std::nullopt).ok());
  const auto before = readback_table_state().buffers_created;
  std::vector<std::uint8_t> spare(64 * 36 * 3 / 2, 0xAB);
  const std::uint8_t* memory = spare.data();
  auto planar = render_project_frame(shared_renderer(), red.project, "s", 0, {}, std::nullopt, std::move(spare),
                                     nullptr, FrameLayout::Yuv420p);
  ASSERT_TRUE(planar.ok()) << planar.error();
  EXPECT_EQ(readback_table_state().buffers_created, before);
  EXPECT_EQ(planar->pixels.data(), memory);
  // Pure red in BT.709 limited range: Y 63, U 102, V 240.
  EXPECT_EQ(planar->pixels[0], 63);
  EXPECT_EQ(planar->pixels[64 * 36], 102);
  EXPECT_EQ(planar->pixels[64 * 36 + 32 * 18], 240);
  EXPECT_EQ(planar->pixels.back(), 240);
}

}  // namespace
}  // namespace frame_render
