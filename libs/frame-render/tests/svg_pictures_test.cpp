// SVG pictures: read by their content whatever their name, and drawn at the size they are shown
// at, so a small drawing filling a large frame is as sharp as ffmpeg's drawing of it at that size.
#include <cmath>

#include "frame-render/element_bitmaps.h"
#include "render_support.h"

namespace frame_render {
namespace {

using namespace render_test;

// White ground, a black disc: its edge shows any softening of an enlarged small picture.
const char* kDisc =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a disc -->
<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8" viewBox="0 0 8 8">
  <rect width="8" height="8" fill="#ffffff"/><circle cx="4" cy="4" r="3" fill="#000000"/>
</svg>
)";

double psnr_rgb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  const std::size_t n = std::min(a.size(), b.size()) / 4;
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
      sum += d * d;
    }
  const double mse = sum / double(n * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// A drawing named anything reads as a drawing at its own size; its view box gives the size when
// it states none, and a transparent ground stays transparent.
TEST(SvgPictures, DrawingsAreReadAtTheirOwnSize) {
  auto dir = scratch_dir("svg-read");
  write_file(dir / "shape.svg", kDisc);
  write_file(dir / "halves.dat",
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 16"><rect width="12" height="16" fill="#ff0000"/></svg>)");
  auto disc = decode_image_file((dir / "shape.svg").string());
  ASSERT_TRUE(disc.ok()) << disc.error();
  EXPECT_EQ(disc->width, 8u);
  EXPECT_EQ(disc->height, 8u);
  EXPECT_EQ(disc->pixels[0], 255);                     // the white corner
  EXPECT_EQ(disc->pixels[(4 * 8 + 4) * 4 + 0], 0);     // the black middle
  EXPECT_EQ(disc->pixels[(4 * 8 + 4) * 4 + 3], 255);
  auto halves = decode_image_file((dir / "halves.dat").string());
  ASSERT_TRUE(halves.ok()) << halves.error();
  ASSERT_EQ(halves->width, 24u);
  ASSERT_EQ(halves->height, 16u);
  const std::uint8_t* left = halves->pixels.data() + (8 * 24 + 3) * 4;
  const std::uint8_t* right = halves->pixels.data() + (8 * 24 + 20) * 4;
  EXPECT_EQ((std::array<int, 4>{left[0], left[1], left[2], left[3]}), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(right[3], 0);
  const std::string halves_path = (dir / "halves.dat").string();
  auto own = svg_drawing_size(halves_path, file_fingerprint(halves_path));
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(*own, (std::pair<std::uint32_t, std::uint32_t>{24, 16}));
  EXPECT_FALSE(is_svg_file((dir / "none.svg").string()));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=4x4", "-frames:v", "1", (dir / "red.png").string()}));
  auto not_svg = svg_drawing_size((dir / "red.png").string(), file_fingerprint((dir / "red.png").string()));
  ASSERT_TRUE(not_svg.ok()) << not_svg.error();
  EXPECT_FALSE(*not_svg);
  write_file(dir / "broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
  auto broken = decode_image_file((dir / "broken.svg").string());
  EXPECT_FALSE(broken.ok());
  fs::remove_all(dir);
}

// The 8 x 8 drawing filling a 256 x 256 frame, and at half that size in the middle of it: each
// equals ffmpeg's drawing of the file at the size shown.
TEST(SvgPictures, ADrawingIsDrawnAtTheSizeItIsShown) {
  auto dir = scratch_dir("svg-shown");
  const fs::path svg = dir / "shape.svg";
  write_file(svg, kDisc);
  struct Row {
    const char* what;
    const char* params;
    std::uint32_t side;  // the drawing's side in the frame
  };
  for (const Row& row : {Row{"filling the frame", "{}", 256}, Row{"at half size", R"({"transform.scaleX":0.5,"transform.scaleY":0.5})", 128}}) {
    SCOPED_TRACE(row.what);
    const fs::path ref = dir / ("ref" + std::to_string(row.side) + ".rgba");
    ASSERT_TRUE(ffmpeg({"-c:v", "librsvg", "-width", std::to_string(row.side), "-height", std::to_string(row.side),
                        "-i", svg.string(), "-f", "rawvideo", "-pix_fmt", "rgba", ref.string()}));
    const std::string want = read_file(ref);
    ASSERT_EQ(want.size(), std::size_t(row.side) * row.side * 4);
    const std::string image = el("image", "i1", 0, 1000000, std::string(R"("mediaId":"img","params":)") + row.params);
    auto got = render(doc(track("video", {image}), {}, R"({"type":"color","color":"#000000"})", 256, 256), 0,
                      {{"img", svg.string()}});
    ASSERT_TRUE(got.ok()) << got.error();
    // The part of the frame the drawing covers.
    const std::uint32_t at = (256 - row.side) / 2;
    std::vector<std::uint8_t> shown;
    for (std::uint32_t y = 0; y < row.side; ++y)
      shown.insert(shown.end(), got->pixels.begin() + std::ptrdiff_t(((at + y) * 256 + at) * 4),
                   got->pixels.begin() + std::ptrdiff_t(((at + y) * 256 + at + row.side) * 4));
    EXPECT_GE(psnr_rgb(shown, std::vector<std::uint8_t>(want.begin(), want.end())), 30.0);
  }
  fs::remove_all(dir);
}

}  // namespace frame_render
