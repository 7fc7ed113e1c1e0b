// Keys on a layer's position, scale and rotation move, widen and turn it in the drawn frame, for
// every kind of visual element: a video, a picture, a title, a sticker, a graphic and an html/css
// page. Each is found by where its lit pixels are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render_support.h"

namespace frame_render {
namespace {

using namespace render_test;

constexpr std::uint32_t kCanvasW = 320, kCanvasH = 180;
constexpr std::int64_t kSecond = 1000000;

// The box of the pixels brighter than the black background, and their mean column.
struct Lit {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  double mean_x = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Lit lit(const RenderedFrame& f) {
  Lit l{int(f.width), int(f.height), -1, -1, 0};
  double sum = 0, count = 0;
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const auto p = pixel(f, x, y);
      if (p[0] + p[1] + p[2] < 200) continue;
      l.x0 = std::min(l.x0, int(x)), l.x1 = std::max(l.x1, int(x));
      l.y0 = std::min(l.y0, int(y)), l.y1 = std::max(l.y1, int(y));
      sum += x, ++count;
    }
  l.mean_x = count ? sum / count : -1;
  return l;
}

std::string keys(std::string_view key, double from, double to) {
  return "\"" + std::string(key) + "\":{\"keys\":[{\"id\":\"a\",\"time\":0,\"value\":" + std::to_string(from) +
         "},{\"id\":\"b\",\"time\":" + std::to_string(kSecond) + ",\"value\":" + std::to_string(to) + "}]}";
}

struct Kind {
  const char* name;
  const char* type;
  const char* track;
  float scale;  // the static scale that makes the layer a small part of the canvas
  std::string members;  // besides params and animations
};

class KeyedPlacement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_display();
    dir_ = scratch_dir("keyed");
    // A white 16:9 picture and clip, so each layer is a lit rectangle on the black canvas.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=64x36", "-frames:v", "1", pic().string()}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=64x36:r=10:d=2", "-c:v", "ffv1", clip().string()}));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path pic() { return dir_ / "pic.png"; }
  static fs::path clip() { return dir_ / "clip.mkv"; }
  static MediaPaths paths() {
    return {{"m", clip().string()}, {"p", pic().string()}, {"st", pic().string()}, {"gd", pic().string()}};
  }

  static std::vector<Kind> kinds() {
    return {
        {"video", "video", "video", 0.25f, R"("mediaId":"m")"},
        {"image", "image", "video", 0.25f, R"("mediaId":"p")"},
        {"text", "text", "text", 1.0f, ""},
        {"sticker", "sticker", "graphic", 0.25f, R"("stickerId":"st")"},
        {"graphic", "graphic", "graphic", 0.25f, R"("definitionId":"gd")"},
        // A white box a quarter of the page's width, half its height.
        {"html/css", "htmlcss", "graphic", 1.0f,
         R"("htmlContent":"<div class=\"b\"></div>","cssContent":".b{width:256px;height:128px;background:#fff}")"},
    };
  }

  // The kind's element alone over black, with the given keys, drawn at t.
  static Lit draw(const Kind& k, const std::string& animations, std::int64_t t) {
    std::string params = "\"transform.scaleX\":" + std::to_string(k.scale) +
                         ",\"transform.scaleY\":" + std::to_string(k.scale);
    if (std::string_view(k.type) == "text") params += R"(,"content":"WWWWWW","color":"#ffffff","fontSize":15)";
    std::string extra = k.members;
    if (!extra.empty()) extra += ",";
    extra += "\"params\":{" + params + "},\"animations\":{" + animations + "}";
    const std::string project =
        doc(track("video", {}), {track(k.track, {el(k.type, "e", 0, 2 * kSecond, extra)})},
            R"({"type":"color","color":"#000000"})", kCanvasW, kCanvasH);
    auto f = render(project, t, paths());
    EXPECT_TRUE(f.ok()) << k.name << ": " << f.error();
    if (!f.ok()) return {};
    const Lit l = lit(*f);
    EXPECT_GE(l.x1, l.x0) << k.name << " drew nothing at " << t;
    return l;
  }

  static inline fs::path dir_;
};

TEST_F(KeyedPlacement, PositionKeysMoveEveryKind) {
  for (const Kind& k : kinds()) {
    const std::string a = keys("transform.positionX", -60, 60);
    const Lit start = draw(k, a, 0), middle = draw(k, a, kSecond / 2), end = draw(k, a, kSecond);
    EXPECT_NEAR(end.mean_x - start.mean_x, 120, 4) << k.name;
    EXPECT_NEAR(middle.mean_x, kCanvasW / 2.0, 4) << k.name;
    EXPECT_NEAR(end.width(), start.width(), 2) << k.name << ": moved, not resized";
  }
}

TEST_F(KeyedPlacement, ScaleKeysWidenEveryKind) {
  for (const Kind& k : kinds()) {
    const std::string a = keys("transform.scaleX", k.scale, 2 * k.scale) + "," +
                          keys("transform.scaleY", k.scale, 2 * k.scale);
    const Lit start = draw(k, a, 0), end = draw(k, a, kSecond);
    ASSERT_GT(start.width(), 4) << k.name;
    EXPECT_NEAR(double(end.width()) / start.width(), 2.0, 0.15) << k.name;
    EXPECT_NEAR(double(end.height()) / start.height(), 2.0, 0.2) << k.name;
    // Scaled about its place, the centre stays.
    EXPECT_NEAR(end.mean_x, start.mean_x, 3) << k.name;
  }
}

TEST_F(KeyedPlacement, RotationKeysTurnEveryKind) {
  for (const Kind& k : kinds()) {
    const std::string a = keys("transform.rotate", 0, 90);
    const Lit start = draw(k, a, 0), end = draw(k, a, kSecond);
    // Wide at the first key, standing on end at the second.
    EXPECT_GT(double(start.width()) / start.height(), 1.3) << k.name;
    EXPECT_LT(double(end.width()) / end.height(), 1 / 1.3) << k.name;
    EXPECT_NEAR(end.width(), start.height(), 3) << k.name;
  }
}

}  // namespace
}  // namespace frame_render
