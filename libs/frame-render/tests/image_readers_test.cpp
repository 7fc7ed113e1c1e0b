// The readers behind decode_image_file, from the inside: the shared allowance of decodes in
// flight, and the general image library's reader on files it throws on, headers it believes
// and pictures it reads in bands.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "frame-render/element_bitmaps.h"
#include "image_readers.h"
#include "lazy_module.h"
#include "module_entries.h"
#include "render_support.h"

namespace frame_render {
namespace {

using namespace render_test;
using namespace std::chrono_literals;


long peak_rss_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A decode waits while the decodes in flight hold the whole allowance, and goes on once they
// give it back.
TEST(DecodeAllowance, ADecodeWaitsForRoomAndGoesOnWhenItIsGivenBack) {
  auto dir = scratch_dir("allowance");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x64", "-frames:v", "1", (dir / "p.png").string()}));
  auto held = std::make_unique<image_readers::Reservation>();
  ASSERT_TRUE(held->take(kDecodeMemoryBudget - 1024));
  auto decode = std::async(std::launch::async, [&] { return decode_image_file((dir / "p.png").string()); });
  EXPECT_EQ(decode.wait_for(300ms), std::future_status::timeout) << "decoded beyond the allowance";
  held.reset();
  ASSERT_EQ(decode.wait_for(10s), std::future_status::ready);
  auto got = decode.get();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->width, 64u);
  // A share larger than the whole allowance could never fit: refused at once, not waited for.
  image_readers::Reservation too_much;
  EXPECT_FALSE(too_much.take(kDecodeMemoryBudget + 1));
  fs::remove_all(dir);
}

const ImageFormatsEntry& image_formats() {
  static const auto* entry = static_cast<const ImageFormatsEntry*>(
      lazy_module::load(kImageFormatsModule, kImageFormatsSymbol).entry);
  if (!entry) ADD_FAILURE() << "the image format module did not load";
  return *entry;
}

// The library throws out of its own reader on a 24-byte GIF whose screen is 65535 x 65535 (the
// program's GIFs have a reader of their own, but the library's boundary must hold for any file).
TEST(ImageLibrary, AnExceptionOfTheLibraryBecomesARefusal) {
  auto dir = scratch_dir("library-throws");
  const fs::path gif = dir / "screen.gif";
  write_file(gif, "GIF89a" + le16(65535) + le16(65535) + std::string(3, '\0') + "," + le32(0) + le16(1) +
                      le16(1) + std::string("\0\2", 2));
  const ForeignImage got = image_formats().read(gif.string(), "gif", [](std::uint64_t, std::uint64_t, int) {
    return std::string();
  });
  EXPECT_EQ(got.error.rfind("corrupt image data", 0), 0u) << got.error;
  EXPECT_TRUE(got.samples.empty());
  fs::remove_all(dir);
}

// Headers of the library's formats that claim 16384 x 16384 over a few bytes: refused at the
// first rows the file does not hold (or, for OpenEXR, before the library reads the header),
// never a picture made up of missing rows, and no more memory than a band of rows. A DDS
// volume (4 x 4 x 4) would be written past a single plane.
TEST(ImageLibrary, HostileHeadersAreRefusedWithoutThePicturesMemory) {
  auto dir = scratch_dir("library-hostile");
  auto be_header = [](std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> tags) {
    std::string t = std::string("II*\0", 4) + le32(8) + le16(std::uint32_t(tags.size()));
    for (auto [tag, value] : tags) t += le16(tag) + le16(4) + le32(1) + le32(value);
    return t + le32(0);
  };
  std::string bmp_info = le32(40) + le32(16384) + le32(16384) + le16(1) + le16(24) + std::string(24, '\0');
  std::string dds = "DDS " + le32(124) + le32(0x1 | 0x2 | 0x4 | 0x1000 | 0x800000) + le32(4) + le32(4) + le32(16) +
                    le32(4) + le32(0) + std::string(44, '\0') + le32(32) + le32(0x41) + le32(0) + le32(32) +
                    le32(0x00ff0000) + le32(0x0000ff00) + le32(0x000000ff) + le32(0xff000000) + le32(0x1008) +
                    le32(0x200000) + std::string(12, '\0');
  for (int i = 0; i < 256; ++i) dds += char(i);
  auto dds_header = [](std::uint32_t w, std::uint32_t h, std::uint32_t red, std::uint32_t green) {
    return "DDS " + le32(124) + le32(0x1007) + le32(h) + le32(w) + le32(w * 4) + le32(0) + le32(0) +
           std::string(44, '\0') + le32(32) + le32(0x41) + le32(0) + le32(32) + le32(red) + le32(green) +
           le32(0x000000ff) + le32(0xff000000) + le32(0x1000) + std::string(16, '\0');
  };
  struct Case {
    std::string name, bytes;
  };
  const std::vector<Case> cases = {
      {"bmp", "BM" + le32(54) + le32(0) + le32(54) + bmp_info},
      {"ppm", "P6 16384 16384 255\n" + std::string(10, '\0')},
      {"tga", std::string("\0\0\2", 3) + std::string(9, '\0') + le16(16384) + le16(16384) + std::string("\x20\x08", 2)},
      {"hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n"},
      {"tif", be_header({{256, 16384}, {257, 16384}, {258, 8}, {259, 1}, {262, 2}, {273, 8}, {277, 3},
                         {278, 16384}, {279, 10}})},
      // YCbCr, which the library decodes into one buffer of the whole picture.
      {"tif-ycbcr", be_header({{256, 16384}, {257, 16384}, {258, 8}, {259, 1}, {262, 6}, {273, 8}, {277, 3},
                               {278, 2}, {279, 10}})},
      {"dds-volume", dds},
      // DDS: 16384 x 16384 over its header alone, and a 4 x 4 surface whose green mask is zero
      // (the library's reader loops forever on it).
      {"dds-sides", dds_header(16384, 16384, 0x00ff0000, 0x0000ff00)},
      {"dds-empty-mask", dds_header(4, 4, 0x00ff0000, 0) + std::string(64, '\x7f')},
      // OpenEXR: an attribute whose length runs a gigabyte past the file, and a data window of
      // 16384 rows whose offset table the file cannot hold.
      {"exr-attribute", std::string("v/1\x01\x02\0\0\0", 8) + "capDate" + std::string(1, '\0') + "string" +
                            std::string(1, '\0') + le32(1148215651) + std::string(20, 'x')},
      {"exr-window", std::string("v/1\x01\x02\0\0\0", 8) + "dataWindow" + std::string(1, '\0') + "box2i" +
                         std::string(1, '\0') + le32(16) + le32(0) + le32(0) + le32(16383) + le32(16383) +
                         std::string(1, '\0') + std::string(8, '\0')},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    const long peak_before = peak_rss_kib();
    auto got = decode_image_file((dir / c.name).string());
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_FALSE(got.error().empty()) << c.name;
    EXPECT_EQ(got.error().find('\n'), std::string::npos) << c.name << ": " << got.error();
    EXPECT_LT(peak_rss_kib() - peak_before, 256L * 1024) << c.name;
    // An uncompressed BMP stores every row whole: its header alone tells the file is short,
    // before the library reserves and reads a band.
    if (c.name == "bmp") {
      EXPECT_EQ(got.error(), "file too short for a 16384x16384 image");
    }
  }
  fs::remove_all(dir);
}

// Pictures taller than one band, in strips and in tiles whose last row of tiles is cut by the
// picture's edge, come out whole and in order.
TEST(ImageLibrary, PicturesReadInBandsComeOutWhole) {
  auto dir = scratch_dir("library-bands");
  const int w = 70, h = 150;
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = rgb.data() + (std::size_t(y) * w + x) * 3;
      p[0] = std::uint8_t(x * 3), p[1] = std::uint8_t(y), p[2] = std::uint8_t((x + y) & 0xff);
    }
  struct Case {
    std::string name, format;
    int tile;
    std::string compression = "";
  };
  for (const Case& c : std::vector<Case>{{"strips.tif", "tiff", 0},
                                         {"tiles.tif", "tiff", 32},
                                         {"lzw.tif", "tiff", 0, "lzw"},
                                         {"packbits.tif", "tiff", 0, "packbits"},
                                         {"p.bmp", "bmp", 0},
                                         {"p.tga", "targa", 0},
                                         {"tiles.exr", "openexr", 32}}) {
    auto out = OIIO::ImageOutput::create(c.format);
    ASSERT_TRUE(out) << c.name;
    OIIO::ImageSpec spec(w, h, 3, OIIO::TypeDesc::UINT8);
    if (c.tile) spec.tile_width = spec.tile_height = c.tile;
    if (!c.compression.empty()) spec.attribute("compression", c.compression);
    ASSERT_TRUE(out->open((dir / c.name).string(), spec)) << c.name << ": " << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, rgb.data())) << c.name << ": " << out->geterror();
    out->close();
    auto got = decode_image_file((dir / c.name).string());
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    ASSERT_EQ(got->width, std::uint32_t(w)) << c.name;
    ASSERT_EQ(got->height, std::uint32_t(h)) << c.name;
    int wrong = 0;
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
      for (int ch = 0; ch < 3; ++ch) wrong += got->pixels[i * 4 + ch] != rgb[i * 3 + ch];
    EXPECT_EQ(wrong, 0) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace frame_render

namespace frame_render {
namespace {

// A named pipe where a picture should be: refused at once, whatever its name says, instead of
// holding the decode until some writer comes.
TEST(ImageFiles, APipeIsRefusedWithoutWaitingForAWriter) {
  auto dir = scratch_dir("pipe");
  const fs::path pipe = dir / "picture.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto decode = std::async(std::launch::async, [&] { return load_image_rgba(pipe.string(), 77); });
  if (decode.wait_for(10s) != std::future_status::ready) {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
    ADD_FAILURE() << "the decode waited on the pipe";
    if (fd >= 0) ::close(fd);
  }
  auto got = decode.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "failed to load image " + pipe.string() + ": not a file");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace frame_render
