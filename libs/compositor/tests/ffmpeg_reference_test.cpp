// Where ffmpeg has the same operation, the frame matches its filter graph on small testsrc2
// cards (opaque; ffmpeg in gbrp so no colour conversion enters; the base is ffmpeg's first input).
#include "support.h"

#include "effects/reduced_blur.h"
#include "process/process.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "test-support/temp_dir.h"

namespace compositor::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kW = 64, kH = 36;
// Pi / 3, an angle of 60 degrees in radians.
constexpr double kPi60 = 3.14159265358979323846 / 3;

// Runs ffmpeg with `args` (no shell); true on exit status 0.
bool ffmpeg(std::vector<std::string> args) {
  process::SpawnOptions o;
  o.program = "ffmpeg";
  // -y lets a later run overwrite an existing output file, and -nostdin keeps ffmpeg from waiting
  // for input. The caller's arguments follow these.
  o.args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.err = process::Stdio::Inherit;
  int err = 0;
  auto r = process::run_captured(std::move(o), err);
  // An empty result counts as a failure just like a nonzero exit status, so callers have one value
  // to check.
  return r && r->status.success();
}

Pixels read_file(const fs::path& p) {
  // A file that cannot be opened gives an empty vector, not an error, so callers find out by
  // comparing sizes or from the result of ffmpeg().
  std::ifstream f(p, std::ios::binary);
  return Pixels(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// PSNR over the colour channels of the pixels at least `border` from every edge.
double interior_psnr(const Pixels& ours, const Pixels& theirs, std::uint32_t w, std::uint32_t h, std::uint32_t border) {
  double se = 0;
  std::size_t n = 0;
  // The border is added to y rather than taken from h, since unsigned h - border would wrap for a
  // border larger than the frame. With 64 x 36 and a border of 16, x runs 16 to 47 and y 16 to 19:
  // 384 samples.
  for (std::uint32_t y = border; y + border < h; ++y)
    for (std::uint32_t x = border; x + border < w; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        std::size_t i = (std::size_t(y) * w + x) * 4 + ch;
        double d = double(ours[i]) - double(theirs[i]);
        se += d * d;
        ++n;
      }
  // An empty interior makes this 0 / 0, a NaN, and EXPECT_GE then fails. The border has to leave
  // some pixels over.
  const double mse = se / n;
  // Equal pictures would give an infinite ratio, so 99 takes its place. The limit of 40 dB used
  // below means a mean squared error of about 6.5, or 2.55 steps of 8 bits.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One effect group that blurs along x and then along y. The step is a tenth of sigma but at least
// 1: sigma 3 gives 1, sigma 20 gives 2.
EffectGroup blur_pair(float sigma) {
  auto pass = [sigma](std::vector<float> dir) {
    return EffectPass{"gaussian-blur",
                      {{"u_sigma", sigma}, {"u_step", std::max(sigma / 10, 1.0f)}, {"u_direction", std::move(dir)}}};
  };
  return {pass({1, 0}), pass({0, 1})};
}

// The two cards are made once for the suite and kept in static members, which the tests read but
// do not change. The ffmpeg outputs go into the same directory under fixed names, so a later call
// to references() overwrites the files of an earlier one.
class AgainstFfmpeg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = test_support::make_temp_dir("vornelo-ffmpeg-ref");
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    // Two different opaque cards: the first frame, and a later frame mirrored.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25", "-frames:v", "1", "-pix_fmt", "rgba", "-f",
                        "rawvideo", (dir_ / "a.rgba").string()}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25,trim=start_frame=37,hflip,hue=h=120",
                        "-frames:v", "1", "-pix_fmt", "rgba", "-f", "rawvideo", (dir_ / "b.rgba").string()}));
    a_ = read_file(dir_ / "a.rgba");
    b_ = read_file(dir_ / "b.rgba");
  }
  static void TearDownTestSuite() { test_support::remove_temp_dir(dir_); }

  // ffmpeg's answers for filters over [a][b] (or [a] alone), all in one run, in gbrp, read back
  // as RGBA.
  static std::vector<Pixels> references(const std::vector<std::string>& filters, bool two_inputs) {
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    const std::string n = std::to_string(filters.size());
    std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-i", (dir_ / "a.rgba").string()};
    // Each filter gets its own copy of the inputs through split. Two filters over two inputs give
    // split=2 into a0 and a1, split=2 into b0 and b1, then a0 with b0 through filter 0 into o0,
    // and a1 with b1 through filter 1 into o1.
    std::string graph = "[0:v]format=gbrp,split=" + n;
    for (std::size_t i = 0; i < filters.size(); ++i) graph += "[a" + std::to_string(i) + "]";
    if (two_inputs) {
      // Raw video has no header, so pixel format and size must be given again before each input.
      for (const std::string s : {"-f", "rawvideo", "-pix_fmt", "rgba", "-s"}) args.push_back(s);
      args.push_back(size);
      args.push_back("-i");
      args.push_back((dir_ / "b.rgba").string());
      graph += ";[1:v]format=gbrp,split=" + n;
      for (std::size_t i = 0; i < filters.size(); ++i) graph += "[b" + std::to_string(i) + "]";
    }
    for (std::size_t i = 0; i < filters.size(); ++i) {
      const std::string k = std::to_string(i);
      graph += ";[a" + k + "]" + (two_inputs ? "[b" + k + "]" : "") + filters[i] + ",format=rgba[o" + k + "]";
    }
    args.push_back("-filter_complex");
    args.push_back(graph);
    // ffmpeg applies output options to the next output file alone, so the whole set is repeated
    // for each one.
    for (std::size_t i = 0; i < filters.size(); ++i) {
      for (const std::string s : {"-map"}) args.push_back(s);
      args.push_back("[o" + std::to_string(i) + "]");
      for (const std::string s : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba"}) args.push_back(s);
      args.push_back((dir_ / ("out" + std::to_string(i) + ".rgba")).string());
    }
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the reads below still run and may return empty or old pictures.
    EXPECT_TRUE(ffmpeg(args)) << graph;
    std::vector<Pixels> out;
    for (std::size_t i = 0; i < filters.size(); ++i) out.push_back(read_file(dir_ / ("out" + std::to_string(i) + ".rgba")));
    return out;
  }

  static inline fs::path dir_;
  static inline Pixels a_, b_;
};

TEST_F(AgainstFfmpeg, BlendModesAndCrossDissolve) {
  // Checks that ffmpeg wrote one whole RGBA frame, 64 * 36 * 4 = 9216 bytes, before the cards are
  // uploaded.
  ASSERT_EQ(a_.size(), kW * kH * 4);
  put("ref-a", kW, kH, a_);
  put("ref-b", kW, kH, b_);
  struct Case {
    std::uint8_t mode;
    const char* ffmpeg_mode;
    int tolerance;
  };
  const std::vector<Case> cases = {{1, "darken", 2},  {2, "multiply", 2},  {4, "lighten", 2},
                                   {5, "screen", 2},  {6, "addition", 2},  {11, "difference", 2},
                                   {12, "exclusion", 2}, {8, "overlay", 3}, {10, "hardlight", 3}};
  std::vector<std::string> filters;
  for (const auto& c : cases) filters.push_back(std::string("blend=all_mode=") + c.ffmpeg_mode);
  // Goes last, after the filters that share their index with cases, so that theirs.back() is the
  // reference for the cross-dissolve.
  filters.push_back("blend=all_mode=average");
  auto theirs = references(filters, true);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TexturedLayer top = full_layer("ref-b", kW, kH);
    top.blend_mode = cases[i].mode;
    // The first layer is the base and the second is blended onto it, matching inputs a and b of
    // the filter graph.
    auto ours = compose(scene_of(kW, kH, {full_layer("ref-a", kW, kH), top}));
    EXPECT_LE(max_diff(ours, theirs[i]), cases[i].tolerance) << cases[i].ffmpeg_mode;
  }
  // Cross-dissolve at progress 0.5 against the average.
  TexturedLayer top = full_layer("ref-b", kW, kH);
  top.transitions = {{TransitionPass{"cross-dissolve", {{"u_progress", 0.5f}}}}};
  auto ours = compose(scene_of(kW, kH, {full_layer("ref-a", kW, kH), top}));
  EXPECT_LE(max_diff(ours, theirs.back()), 2) << "cross-dissolve";
}

TEST_F(AgainstFfmpeg, GaussianBlur) {
  put("ref-a", kW, kH, a_);
  TexturedLayer l = full_layer("ref-a", kW, kH);
  l.effects = {blur_pair(3)};
  auto ours = compose(scene_of(kW, kH, {l}));
  auto theirs = references({"gblur=sigma=3:steps=6"}, false).front();
  ASSERT_EQ(ours.size(), theirs.size());
  // The border of 16 is more than five sigmas, so what the two blurs do with samples beyond the
  // frame hardly reaches the compared pixels.
  const double psnr = interior_psnr(ours, theirs, kW, kH, 16);
  EXPECT_GE(psnr, 40.0);
  RecordProperty("psnr", std::to_string(psnr));
}

// Wide blurs are drawn at half and quarter size; the picture stays within the same tolerance
// of gblur. The card is larger so that the interior, three sigmas from the edges, is not empty.
TEST_F(AgainstFfmpeg, WideBlursDrawnReducedStayWithinTheTolerance) {
  constexpr std::uint32_t w = 320, h = 180;
  const fs::path card = dir_ / "wide.rgba";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-frames:v", "1", "-pix_fmt", "rgba", "-f",
                      "rawvideo", card.string()}));
  put("ref-wide", w, h, read_file(card));
  for (float sigma : {2.0f, 3.0f, 6.0f, 8.0f, 20.0f}) {
    const std::string s = std::to_string(sigma);
    const fs::path out = dir_ / "wide-blur.rgba";
    ASSERT_TRUE(ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "320x180", "-i", card.string(), "-vf",
                        "format=gbrp,gblur=sigma=" + s + ":steps=6,format=rgba", "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgba", out.string()}));
    TexturedLayer l = full_layer("ref-wide", w, h);
    l.effects = {blur_pair(sigma)};
    auto frame = comp().compose_frame(ctx(), scene_of(w, h, {l}));
    ASSERT_TRUE(frame.ok());
    // The list describes the last submission, so it is searched right after composing and before
    // read() fetches the picture.
    const auto& passes = ctx().device->stats().last_submission_passes;
    const bool reduced = std::find(passes.begin(), passes.end(), "effects-resize-pass") != passes.end();
    EXPECT_EQ(reduced, sigma >= effects::kHalfSizeSigma) << sigma;
    // A border of three sigmas is 6 pixels for sigma 2 and 60 for sigma 20, which still leaves 200
    // x 60 of the 320 x 180 frame.
    const double psnr = interior_psnr(read(*frame), read_file(out), w, h, static_cast<std::uint32_t>(3 * sigma));
    EXPECT_GE(psnr, 40.0) << "sigma " << sigma;
    RecordProperty("psnr_sigma_" + std::to_string(static_cast<int>(sigma)), std::to_string(psnr));
  }
}


// The colour rows against colorchannelmixer with the same matrices, and invert against negate.
TEST_F(AgainstFfmpeg, ColourRows) {
  put("ref-a", kW, kH, a_);
  // Writes a matrix given row by row, one row per output channel: rr, rg and rb are the shares of
  // red, green and blue in the output red. The first entry has no colon before it.
  auto mixer = [](const double m[9]) {
    const char* keys[9] = {"rr", "rg", "rb", "gr", "gg", "gb", "br", "bg", "bb"};
    std::string f = "colorchannelmixer=";
    for (int i = 0; i < 9; ++i) f += std::string(i ? ":" : "") + keys[i] + "=" + std::to_string(m[i]);
    return f;
  };
  const double c = std::cos(kPi60), s = std::sin(kPi60);
  const double brightness[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
  const double gray[9] = {0.2126, 0.7152, 0.0722, 0.2126, 0.7152, 0.0722, 0.2126, 0.7152, 0.0722};
  // White sums to 1.351 in the red row, so the comparison also covers how both sides clip at 255.
  const double sepia[9] = {0.393, 0.769, 0.189, 0.349, 0.686, 0.168, 0.272, 0.534, 0.131};
  // At angle 0, c is 1 and s is 0, which leaves the identity. Here c is 0.5 and s about 0.866, so
  // the second entry is 0.1063 - 0.0625 = 0.0438.
  const double hue[9] = {c, 0.2126 * (1 - c) - 0.0722 * s, 0.2126 * (1 - c) + 0.9278 * s,
                         0.7152 * (1 - c) + 0.0722 * s, c, 0.7152 * (1 - c) - 0.7152 * s,
                         0.0722 * (1 - c) - 0.9278 * s, 0.0722 * (1 - c) + 0.7152 * s, c};
  struct Case {
    EffectPass pass;
    std::string filter;
  };
  const std::vector<Case> cases = {
      {{"brightness", {{"u_brightness", 0.5f}}}, mixer(brightness)},
      {{"grayscale", {{"u_intensity", 1.0f}}}, mixer(gray)},
      {{"sepia", {{"u_intensity", 1.0f}}}, mixer(sepia)},
      {{"hue-rotate", {{"u_angle", static_cast<float>(kPi60)}}}, mixer(hue)},
      {{"invert", {{"u_intensity", 1.0f}}}, "negate"},
  };
  std::vector<std::string> filters;
  for (const auto& k : cases) filters.push_back(k.filter);
  auto theirs = references(filters, false);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TexturedLayer l = full_layer("ref-a", kW, kH);
    l.effects = {{cases[i].pass}};
    auto ours = compose(scene_of(kW, kH, {l}));
    EXPECT_LE(max_diff(ours, theirs[i]), 2) << cases[i].pass.shader;
  }
}

}  // namespace
}  // namespace compositor::testing
