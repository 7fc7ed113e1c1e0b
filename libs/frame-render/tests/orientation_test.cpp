// Pictures stored turned or mirrored with an EXIF orientation (as cameras and phones store
// portrait photos) come out of the readers upright: for every orientation and every format
// that carries one, the picture equals ffmpeg's decode of the upright original.
#include <cmath>

#include "frame-render/element_bitmaps.h"
#include "image_readers.h"
#include "render_support.h"
#include "test-support/tools.h"

namespace frame_render {
namespace {

using namespace render_test;

std::string be16(std::uint32_t v) { return {char((v >> 8) & 0xff), char(v & 0xff)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

// An EXIF payload of one directory holding the orientation, in either byte order.
std::string exif_block(int orientation, bool little) {
  auto u16 = little ? le16 : be16;
  auto u32 = little ? le32 : be32;
  return std::string(little ? "II*\0" : "MM\0*", 4) + u32(8) + u16(1) + u16(0x0112) + u16(3) + u32(1) +
         u16(std::uint32_t(orientation)) + u16(0) + u32(0);
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

std::string with_jpeg_exif(const std::string& jpeg, int orientation) {
  const std::string body = std::string("Exif\0\0", 6) + exif_block(orientation, false);
  return jpeg.substr(0, 2) + "\xff\xe1" + be16(std::uint32_t(body.size() + 2)) + body + jpeg.substr(2);
}

std::string with_png_exif(const std::string& png, int orientation) {
  const std::string data = exif_block(orientation, true);
  const std::string chunk = be32(std::uint32_t(data.size())) + "eXIf" + data + be32(crc32("eXIf" + data));
  return png.substr(0, 33) + chunk + png.substr(33);  // after the signature and IHDR
}

// A simple WebP turned into the extended form, its EXIF chunk after the picture (where writers
// put it).
std::string with_webp_exif(const std::string& webp, int orientation, std::uint32_t w, std::uint32_t h) {
  auto le24 = [](std::uint32_t v) { return le16(v & 0xffff) + char((v >> 16) & 0xff); };
  const std::string vp8x = "VP8X" + le32(10) + char(0x08) + std::string(3, '\0') + le24(w - 1) + le24(h - 1);
  std::string data = exif_block(orientation, false);
  std::string exif = "EXIF" + le32(std::uint32_t(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
  const std::string body = "WEBP" + vp8x + webp.substr(12) + exif;
  return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

// An uncompressed RGB TIFF of the picture with the orientation in its directory, which lies
// before the pixels or, as many writers put it, after them.
std::string tiff_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h, int orientation,
                    bool directory_last) {
  struct Entry {
    std::uint32_t tag, type, count, value;
  };
  const std::uint32_t entries = 10, directory_bytes = 2 + entries * 12 + 4;
  const std::uint32_t pixels = directory_last ? 8 : 8 + directory_bytes + 6;
  const std::uint32_t bits = directory_last ? pixels + std::uint32_t(rgb.size()) : 8 + directory_bytes;
  const std::uint32_t ifd = directory_last ? bits + 6 : 8;
  const std::vector<Entry> dir = {{256, 4, 1, w},      {257, 4, 1, h},
                                  {258, 3, 3, bits},   {259, 3, 1, 1},
                                  {262, 3, 1, 2},      {273, 4, 1, pixels},
                                  {274, 3, 1, std::uint32_t(orientation)}, {277, 3, 1, 3},
                                  {278, 4, 1, h},      {279, 4, 1, std::uint32_t(rgb.size())}};
  std::string directory = le16(entries);
  for (const Entry& e : dir)
    directory += le16(e.tag) + le16(e.type) + le32(e.count) +
                 (e.type == 3 && e.count == 1 ? le16(e.value) + le16(0) : le32(e.value));
  directory += le32(0);
  const std::string samples(rgb.begin(), rgb.end()), depth = le16(8) + le16(8) + le16(8);
  const std::string head = std::string("II*\0", 4) + le32(ifd);
  return directory_last ? head + samples + depth + directory : head + directory + depth + samples;
}

double psnr(const std::vector<std::uint8_t>& rgba, const std::vector<std::uint8_t>& rgb) {
  double sum = 0;
  const std::size_t n = rgb.size() / 3;
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(rgba[i * 4 + c]) - double(rgb[i * 3 + c]);
      sum += d * d;
    }
  const double mse = sum / double(n * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// The tag's number as stored, in both byte orders; anything unreadable is upright.
TEST(ImageOrientation, TheTagIsReadAndAnythingElseIsUpright) {
  for (int o = 1; o <= 8; ++o) {
    EXPECT_EQ(image_readers::tiff_orientation(exif_block(o, true)), o);
    EXPECT_EQ(image_readers::tiff_orientation(exif_block(o, false)), o);
  }
  const std::string cut = exif_block(6, false);
  for (const std::string& bad : {std::string(), cut.substr(0, 20), exif_block(9, true), exif_block(0, false),
                                 std::string("XX*\0", 4) + cut.substr(4)})
    EXPECT_EQ(image_readers::tiff_orientation(bad), 1);
}

// The upright portrait 32 x 48 picture as a PNG, and its RGB bytes as ffmpeg decodes it.
void make_upright(const fs::path& png, std::vector<std::uint8_t>& rgb) {
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x48", "-frames:v", "1", png.string()}));
  const fs::path raw = fs::path(png).replace_extension(".rgb");
  ASSERT_TRUE(ffmpeg({"-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()}));
  rgb = bytes_of(read_file(raw));
  ASSERT_EQ(rgb.size(), std::size_t(32 * 48 * 3));
}

// Portrait 32 x 48: each orientation's sideways or mirrored stored picture, in JPEG, PNG, WebP
// and TIFF, decodes to the upright picture.
TEST(ImageOrientation, EveryOrientationOfEveryFormatDecodesUpright) {
  auto dir = scratch_dir("orientation");
  const std::uint32_t W = 32, H = 48;
  const fs::path upright = dir / "upright.png";
  std::vector<std::uint8_t> want;
  ASSERT_NO_FATAL_FAILURE(make_upright(upright, want));
  // What the camera stored for each orientation: the upright picture turned back.
  const char* stored[] = {"null", "null", "hflip", "hflip,vflip", "vflip", "transpose=0", "transpose=2", "transpose=3",
                          "transpose=1"};
  for (int o = 1; o <= 8; ++o) {
    const bool turned = o >= 5;
    const std::uint32_t sw = turned ? H : W, sh = turned ? W : H;
    const std::string base = (dir / ("o" + std::to_string(o))).string();
    ASSERT_TRUE(ffmpeg({"-i", upright.string(), "-vf", stored[o], "-q:v", "1", base + ".jpg"}));
    ASSERT_TRUE(ffmpeg({"-i", upright.string(), "-vf", stored[o], base + ".png"}));
    ASSERT_TRUE(ffmpeg({"-i", upright.string(), "-vf", stored[o], "-c:v", "libwebp", "-lossless", "1", base + ".webp"}));
    ASSERT_TRUE(ffmpeg({"-i", upright.string(), "-vf", stored[o], "-f", "rawvideo", "-pix_fmt", "rgb24", base + ".rgb"}));
    write_file(base + "-tagged.jpg", with_jpeg_exif(read_file(base + ".jpg"), o));
    write_file(base + "-tagged.png", with_png_exif(read_file(base + ".png"), o));
    write_file(base + "-tagged.webp", with_webp_exif(read_file(base + ".webp"), o, sw, sh));
    write_file(base + "-tagged.tif", tiff_of(bytes_of(read_file(base + ".rgb")), sw, sh, o, o % 2 == 0));
    for (const char* ext : {".jpg", ".png", ".webp", ".tif"}) {
      const std::string file = base + "-tagged" + ext;
      SCOPED_TRACE(file);
      auto got = decode_image_file(file);
      ASSERT_TRUE(got.ok()) << got.error();
      ASSERT_EQ(got->width, W);
      ASSERT_EQ(got->height, H);
      EXPECT_GE(psnr(got->pixels, want), std::string(ext) == ".jpg" ? 30.0 : 60.0);
    }
  }
  fs::remove_all(dir);
}

// A phone's AVIF or HEIF photo says how it is turned or mirrored in properties of its own (irot,
// imir), not in EXIF: each, written by the AVIF encoder on the stored picture, decodes upright.
TEST(ImageOrientation, AnAvifTurnedOrMirroredDecodesUpright) {
  auto dir = scratch_dir("orientation-avif");
  const std::uint32_t W = 32, H = 48;
  const fs::path upright = dir / "upright.png";
  std::vector<std::uint8_t> want;
  ASSERT_NO_FATAL_FAILURE(make_upright(upright, want));
  struct Case {
    const char* property;  // what the file says
    const char* value;
    const char* stored;    // the upright picture turned back, as the camera stored it
  };
  // irot turns anticlockwise by 90° a step when shown; imir 0 mirrors top to bottom, 1 left to right.
  const Case cases[] = {{"--irot", "1", "transpose=1"}, {"--irot", "2", "hflip,vflip"}, {"--irot", "3", "transpose=2"},
                        {"--imir", "0", "vflip"},       {"--imir", "1", "hflip"}};
  for (const Case& c : cases) {
    const std::string base = (dir / (std::string(c.property + 2) + c.value)).string();
    SCOPED_TRACE(base);
    ASSERT_TRUE(ffmpeg({"-i", upright.string(), "-vf", c.stored, base + ".png"}));
    const auto made = test_support::run_fixture_tool("avifenc", {"--lossless", c.property, c.value, base + ".png", base + ".avif"});
    ASSERT_TRUE(made) << made.why;
    auto got = decode_image_file(base + ".avif");
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->width, W);
    ASSERT_EQ(got->height, H);
    EXPECT_GE(psnr(got->pixels, want), 30.0);
  }
  fs::remove_all(dir);
}

}  // namespace frame_render
