// Eight scaled video layers, each from a file of its own (twice the decoder pool's streams), drawn
// by the renderer against ffmpeg's overlay chain of the same picture, at the first frame and at a
// later one that every layer reaches after the pool has evicted its stream.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render_support.h"

namespace frame_render {
namespace {

using namespace render_test;

constexpr std::uint32_t kW = 256, kH = 144;
constexpr int kLayers = 8;
constexpr int kFps = 10;
// Sizes whose rectangles fall on whole pixels of the 256 x 144 canvas.
constexpr double kScales[kLayers] = {0.75, 0.5, 0.25, 0.5, 0.75, 0.25, 0.5, 0.25};

int offset_x(int i) { return -90 + 24 * i; }
int offset_y(int i) { return -36 + 10 * i; }

// PSNR over the colour channels.
double psnr(const std::string& theirs, const std::vector<std::uint8_t>& ours) {
  double se = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < ours.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) {
      const double d = double(static_cast<unsigned char>(theirs[i + c])) - double(ours[i + c]);
      se += d * d;
    }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

class EightLayers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = scratch_dir("layers");
    // Lossless RGB clips, each its own colours and motion.
    for (int i = 0; i < kLayers; ++i)
      ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                          "testsrc2=s=" + std::to_string(kW) + "x" + std::to_string(kH) + ":r=" + std::to_string(kFps) +
                              ":d=1,hue=h=" + std::to_string(45 * i) + (i % 2 ? ",hflip" : "") + ",format=rgb24",
                          "-c:v", "ffv1", clip(i).string()}));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path clip(int i) { return dir_ / ("layer" + std::to_string(i) + ".mkv"); }

  // The first overlay track is drawn on top; the main track is empty over a black background.
  static std::string project() {
    std::vector<std::string> overlay;
    for (int i = 0; i < kLayers; ++i)
      overlay.push_back(track(
          "video", {el("video", "v" + std::to_string(i), 0, 1000000,
                       R"("mediaId":"m)" + std::to_string(i) + R"(","params":{"transform.scaleX":)" +
                           std::to_string(kScales[i]) + R"(,"transform.scaleY":)" + std::to_string(kScales[i]) +
                           R"(,"transform.positionX":)" + std::to_string(offset_x(i)) +
                           R"(,"transform.positionY":)" + std::to_string(offset_y(i)) + "}")}));
    return doc(track("video", {}), overlay, R"({"type":"color","color":"#000000"})", kW, kH);
  }
  static MediaPaths paths() {
    MediaPaths p;
    for (int i = 0; i < kLayers; ++i) p.emplace("m" + std::to_string(i), clip(i).string());
    return p;
  }

  // ffmpeg's picture of frame `n`: the layers made smaller by area averaging (as the decoders
  // do) and laid over black, the last track first, all in planar RGB (the overlay filter's own
  // default would take the picture through 4:2:0).
  static std::string reference(int n) {
    std::vector<std::string> args;
    for (int i = 0; i < kLayers; ++i) args.insert(args.end(), {"-i", clip(i).string()});
    std::string graph = "color=c=black:s=" + std::to_string(kW) + "x" + std::to_string(kH) + ":r=" +
                        std::to_string(kFps) + ",format=gbrp[base0]";
    for (int i = 0; i < kLayers; ++i) {
      const int w = int(kW * kScales[i]), h = int(kH * kScales[i]);
      graph += ";[" + std::to_string(i) + ":v]trim=start_frame=" + std::to_string(n) +
               ",setpts=PTS-STARTPTS,scale=" + std::to_string(w) + ":" + std::to_string(h) +
               ":flags=area,format=gbrp[l" + std::to_string(i) + "]";
    }
    for (int k = 0; k < kLayers; ++k) {
      const int i = kLayers - 1 - k;
      graph += ";[base" + std::to_string(k) + "][l" + std::to_string(i) + "]overlay=x=(W-w)/2+(" +
               std::to_string(offset_x(i)) + "):y=(H-h)/2+(" + std::to_string(offset_y(i)) + "):format=gbrp" +
               (k + 1 < kLayers ? "[base" + std::to_string(k + 1) + "]" : ",format=rgba[out]");
    }
    const fs::path out = dir_ / ("ref" + std::to_string(n) + ".rgba");
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-frames:v", "1", "-f", "rawvideo",
                             "-pix_fmt", "rgba", out.string()});
    EXPECT_TRUE(ffmpeg(args)) << graph;
    return read_file(out);
  }

  static inline fs::path dir_;
};

TEST_F(EightLayers, MatchFfmpegsOverlayChain) {
  const std::string p = project();
  for (int n : {0, 5}) {
    auto ours = render(p, std::int64_t(n) * 1000000 / kFps, paths());
    ASSERT_TRUE(ours.ok()) << ours.error();
    ASSERT_EQ(ours->width, kW);
    ASSERT_EQ(ours->height, kH);
    const std::string theirs = reference(n);
    ASSERT_EQ(theirs.size(), ours->pixels.size());
    const double db = psnr(theirs, ours->pixels);
    EXPECT_GE(db, 45.0) << "frame " << n;
    RecordProperty("psnr_frame_" + std::to_string(n), std::to_string(db));
  }
}

}  // namespace
}  // namespace frame_render
