// The pure services: colours, fingerprints, source times, the backdrop's
// cover-and-crop and the decoded image cache.
#include <OpenImageIO/imageio.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "frame-render/element_bitmaps.h"
#include "frame-render/scene_builder.h"
#include "export-pipeline/frame_clock.h"
#include "json/json.h"
#include "render_support.h"
#include "test-support/work_cost.h"

namespace frame_render {
namespace {

using namespace render_test;

TEST(ReadbackRows, BytesPerRowIsPaddedTo256) {
  for (auto [w, bpr] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {1, 256}, {64, 256}, {65, 512}, {1366, 5632}, {1920, 7680}})
    EXPECT_EQ(readback_bytes_per_row(w), bpr) << w;
  EXPECT_EQ(std::size_t(readback_bytes_per_row(1920)) * 1080, 8294400u);
}

TEST(CssColor, TableOfTexts) {
  const float h = 128.0f / 255.0f;
  struct Case {
    const char* text;
    std::array<float, 4> want;
  };
  const std::vector<Case> cases = {
      {"transparent", {0, 0, 0, 0}}, {"#ff8000", {1, h, 0, 1}},   {"ff8000", {1, h, 0, 1}},
      {"#ff800080", {1, h, 0, h}},   {"#f80", {0, 0, 0, 1}},       {"", {0, 0, 0, 1}},
      {"TRANSPARENT", {0, 0, 0, 1}}, {"#ff80", {0, 0, 0, 1}},      {"#gg8000", {0, h, 0, 1}},
      {"#ff8000zz", {1, h, 0, 1}},   {"#+f+f+f", {15 / 255.0f, 15 / 255.0f, 15 / 255.0f, 1}},
      {" transparent", {0, 0, 0, 1}},
      // Lengths count bytes: "é" is two, and a pair holding either does not read.
      {"#\xc3\xa9" "f8000", {0, 0, 0, 1}},
      {"#\xc3\xa9" "8000", {0, h, 0, 1}},
  };
  for (const auto& c : cases) {
    auto got = parse_css_color(c.text);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << c.text << " channel " << i;
  }
}

// The preview clears to the project's background colour and the export falls back to a solid
// frame of it: both must read every text, unreadable ones included, as the same colour.
TEST(CssColor, PreviewAndExportFallbackAgree) {
  const char* texts[] = {"transparent", "Transparent", " transparent", "", "#", "#000000", "#ff8000",
                         "FF8000",      "#ff800080",   "#ff800000",    "#f80", "red", "##ff8000",
                         "#+f+f+f",     "#gg8000",     "#ff8000zz",    "f+0000", "#\xc3\xa9" "f8000",
                         "#\xc3\xa9" "8000", "ffffff\xc3\xa9", "rgb(1,2,3)", "#ff8000 "};
  for (const char* text : texts) {
    const auto preview = parse_css_color(text);
    const std::uint32_t packed = export_pipeline::parse_background_color(std::string_view(text));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(std::lround(preview[i] * 255.0f), (packed >> (8 * i)) & 0xFFu) << text << " channel " << i;
  }
}

TEST(FileFingerprint, FollowsModificationTimeAndPath) {
  auto dir = scratch_dir("fingerprint");
  write_file(dir / "a.bin", "same");
  write_file(dir / "b.bin", "same");
  const auto a = file_fingerprint((dir / "a.bin").string());
  struct utimbuf times{1000000, 1000000};
  const auto b = file_fingerprint((dir / "b.bin").string());
  EXPECT_NE(a, b);
  ::utime((dir / "a.bin").c_str(), &times);
  EXPECT_NE(file_fingerprint((dir / "a.bin").string()), a);
  EXPECT_EQ(file_fingerprint((dir / "a.bin").string()), file_fingerprint((dir / "a.bin").string()));
  EXPECT_TRUE(file_exists((dir / "a.bin").string()));
  EXPECT_FALSE(file_exists((dir / "none").string()));
  fs::remove_all(dir);
}

TEST(BlurBackdrop, CoverAndCropOfALandscapeFrameOnAPortraitCanvas) {
  auto c = cover_crop(1920, 1080, 1080, 1920);
  EXPECT_EQ(c.resampled_width, 3413u);
  EXPECT_EQ(c.resampled_height, 1920u);
  EXPECT_EQ(c.x, 1166u);
  EXPECT_EQ(c.y, 0u);
  auto same = cover_crop(64, 36, 64, 36);
  EXPECT_EQ(same.x, 0u);
  EXPECT_EQ(same.resampled_width, 64u);
}

TEST(DecodedImageCache, ByteBudgetEvictsLeastRecentlyUsed) {
  clear_decoded_image_cache_for_tests();
  // Bitmaps whose byte length is stated without holding the memory: 100 MiB each.
  auto sized = [](std::size_t bytes) {
    auto b = std::make_shared<RgbaBitmap>();
    b->pixels.resize(bytes);
    return SharedBitmap(b);
  };
  const std::size_t mib = 1 << 20;
  store_decoded_image_for_tests(1, sized(100 * mib));
  store_decoded_image_for_tests(2, sized(100 * mib));
  store_decoded_image_for_tests(3, sized(100 * mib));
  auto s = decoded_image_cache_state();
  EXPECT_EQ(s.recency, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_LE(s.total, kDecodedImageBudget);
  // A bitmap above the whole budget is never stored.
  store_decoded_image_for_tests(4, sized(kDecodedImageBudget + 1));
  EXPECT_EQ(decoded_image_cache_state().recency, (std::vector<std::uint64_t>{2, 3}));
  clear_decoded_image_cache_for_tests();
}

TEST(DecodedImageCache, AHitIsSharedAndALargeImageIsDecodedButNotKept) {
  clear_decoded_image_cache_for_tests();
  auto dir = scratch_dir("large");
  const std::string small = (dir / "small.png").string(), big = (dir / "big.png").string();
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1", small}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=9000x8000", "-frames:v", "1", big}));
  auto a = load_image_rgba(small, 11);
  auto b = load_image_rgba(small, 11);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
  auto large = load_image_rgba(big, 12);
  ASSERT_TRUE(large.ok()) << large.error();
  EXPECT_EQ((*large)->pixels.size(), 288000000u);
  EXPECT_EQ(decoded_image_cache_state().recency, (std::vector<std::uint64_t>{11}));
  auto missing = load_image_rgba((dir / "none.png").string(), 13);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("failed to load image " + (dir / "none.png").string() + ": ", 0), 0u);
  clear_decoded_image_cache_for_tests();
  fs::remove_all(dir);
}

TEST(ImageFormats, EveryFormatDecodesToItsPixels) {
  auto dir = scratch_dir("formats");
  // A 2 x 2 picture: red, green / blue, white, opaque.
  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  auto write_oiio = [&](const std::string& name, const std::string& format, OIIO::TypeDesc type) {
    auto out = OIIO::ImageOutput::create(format);
    if (!out) return false;
    OIIO::ImageSpec spec(2, 2, 3, type);
    if (!out->open((dir / name).string(), spec)) return false;
    bool ok = out->write_image(OIIO::TypeDesc::UINT8, rgb.data());
    out->close();
    return ok;
  };
  struct Case {
    std::string file;
    int tolerance;
  };
  std::vector<Case> cases;
  for (auto [name, format, type] : std::vector<std::tuple<std::string, std::string, OIIO::TypeDesc>>{
           {"p.png", "png", OIIO::TypeDesc::UINT16},
           {"p.tif", "tiff", OIIO::TypeDesc::UINT8},
           {"p.bmp", "bmp", OIIO::TypeDesc::UINT8},
           {"p.tga", "targa", OIIO::TypeDesc::UINT8},
           {"p.ppm", "pnm", OIIO::TypeDesc::UINT8},
           {"p.hdr", "hdr", OIIO::TypeDesc::FLOAT},
           {"p.exr", "openexr", OIIO::TypeDesc::HALF}}) {
    ASSERT_TRUE(write_oiio(name, format, type)) << name << ": " << OIIO::geterror();
    cases.push_back({name, format == "hdr" ? 3 : 1});
  }
  // ffmpeg writes the formats OpenImageIO cannot here, scaled up so lossy codecs keep colours.
  auto raw = dir / "p.rgb";
  write_file(raw, std::string(rgb.begin(), rgb.end()));
  for (auto [name, tolerance] : std::vector<std::pair<std::string, int>>{
           {"p.jpg", 40}, {"p.webp", 40}, {"p.gif", 8}}) {
    std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "2x2", "-i", raw.string()};
    if (name == "p.webp") args.insert(args.end(), {"-lossless", "1"});
    if (name == "p.jpg") args.insert(args.end(), {"-q:v", "1"});
    args.insert(args.end(), {"-frames:v", "1", (dir / name).string()});
    ASSERT_TRUE(ffmpeg(args)) << name;
    cases.push_back({name, tolerance});
  }
  // farbfeld and DDS by hand; the file names say nothing about the format.
  std::string ff = "farbfeld";
  ff += std::string("\0\0\0\2\0\0\0\2", 8);
  for (std::size_t i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) ff += std::string(2, static_cast<char>(rgb[i * 3 + c]));
    ff += "\xff\xff";
  }
  write_file(dir / "farbfeld.img", ff);
  cases.push_back({"farbfeld.img", 0});
  std::string dds(128, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dds[at + i] = static_cast<char>(v >> (8 * i));
  };
  dds.replace(0, 4, "DDS ");
  put32(4, 124), put32(8, 0x100F), put32(12, 2), put32(16, 2), put32(20, 8);
  put32(76, 32), put32(80, 0x41), put32(88, 32);
  put32(92, 0x00FF0000), put32(96, 0x0000FF00), put32(100, 0x000000FF), put32(104, 0xFF000000);
  put32(108, 0x1000);
  for (std::size_t i = 0; i < 4; ++i) {  // stored as B, G, R, A
    dds += static_cast<char>(rgb[i * 3 + 2]);
    dds += static_cast<char>(rgb[i * 3 + 1]);
    dds += static_cast<char>(rgb[i * 3]);
    dds += '\xff';
  }
  write_file(dir / "surface.bin", dds);
  cases.push_back({"surface.bin", 0});
  // An icon holding one 32-bit DIB (rows bottom-up, then the AND mask).
  std::string ico("\0\0\1\0\1\0", 6);
  const std::uint32_t dib = 40 + 16 + 8;
  std::string entry = std::string("\2\2\0\0\1\0\x20\0", 8);
  for (int i = 0; i < 4; ++i) entry += static_cast<char>(dib >> (8 * i));
  for (int i = 0; i < 4; ++i) entry += static_cast<char>(22 >> (8 * i));
  ico += entry;
  std::string header(40, '\0');
  header[0] = 40, header[4] = 2, header[8] = 4, header[12] = 1, header[14] = 32;
  ico += header;
  for (int row = 1; row >= 0; --row)
    for (int col = 0; col < 2; ++col) {
      const std::size_t i = std::size_t(row) * 2 + std::size_t(col);
      ico += static_cast<char>(rgb[i * 3 + 2]);
      ico += static_cast<char>(rgb[i * 3 + 1]);
      ico += static_cast<char>(rgb[i * 3]);
      ico += '\xff';
    }
  ico += std::string(8, '\0');
  write_file(dir / "icon.bin", ico);
  cases.push_back({"icon.bin", 0});
  // A PNG named like a JPEG decodes by its content.
  fs::copy_file(dir / "p.png", dir / "named.jpg");
  cases.push_back({"named.jpg", 1});

  for (const auto& c : cases) {
    auto b = decode_image_file((dir / c.file).string());
    ASSERT_TRUE(b.ok()) << c.file << ": " << b.error();
    ASSERT_EQ(b->width, 2u) << c.file;
    ASSERT_EQ(b->height, 2u) << c.file;
    for (std::size_t i = 0; i < 4; ++i) {
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(b->pixels[i * 4 + ch], rgb[i * 3 + ch], c.tolerance) << c.file << " pixel " << i << " ch " << ch;
      EXPECT_EQ(b->pixels[i * 4 + 3], 255) << c.file;
    }
  }
  // A picture wider than the GPU's texture limit is refused before decoding.
  std::string wide = "farbfeld" + std::string("\0\0\x40\x01\0\0\0\1", 8);
  write_file(dir / "wide.ff", wide);
  auto refused = load_image_rgba((dir / "wide.ff").string(), 99);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "failed to load image " + (dir / "wide.ff").string() + ": image too large (16385x1)");
  fs::remove_all(dir);
}

// The common formats' own readers on the variants that take a path of their own: palette and
// interlaced PNG (16-bit samples are above), progressive and CMYK JPEG, WebP with alpha and animated, a GIF's
// transparent colour. Colour is compared where the pixel is not fully transparent.
TEST(ImageFormats, CommonFormatVariantsDecodeToTheirPixels) {
  auto dir = scratch_dir("variants");
  using Picture = std::vector<std::uint8_t>;  // 2 x 2 RGBA
  const Picture straight = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 255, 255, 255, 0};
  const Picture binary = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
  const Picture opaque = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto png_of = [&](const std::string& name, const Picture& p) {
    write_file(dir / (name + ".rgba"), std::string(p.begin(), p.end()));
    return ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "2x2", "-i", (dir / (name + ".rgba")).string(),
                   "-frames:v", "1", (dir / (name + ".png")).string()});
  };
  ASSERT_TRUE(png_of("straight", straight) && png_of("binary", binary) && png_of("opaque", opaque));
  const auto in = [&](const std::string& name) { return (dir / name).string(); };
  // The animation's first frame is the picture, its second black.
  Picture two_frames = straight;
  two_frames.insert(two_frames.end(), 16, 0);
  write_file(dir / "two.rgba", std::string(two_frames.begin(), two_frames.end()));
  struct Case {
    std::string file;
    std::vector<std::string> make;  // the command that writes it
    const Picture* want;
    int tolerance;
  };
  const std::vector<Case> cases = {
      {"palette.png", {"convert", in("binary.png"), "PNG8:" + in("palette.png")}, &binary, 0},
      {"interlaced.png", {"convert", in("straight.png"), "-interlace", "PNG", in("interlaced.png")}, &straight, 0},
      {"progressive.jpg",
       {"convert", in("opaque.png"), "-quality", "100", "-interlace", "JPEG", in("progressive.jpg")}, &opaque, 40},
      {"cmyk.jpg", {"convert", in("opaque.png"), "-quality", "100", "-colorspace", "CMYK", in("cmyk.jpg")}, &opaque, 40},
      {"alpha.webp", {"convert", in("straight.png"), "-define", "webp:lossless=true", in("alpha.webp")}, &straight, 0},
      {"animated.webp",
       {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "2x2", "-r", "2", "-i", in("two.rgba"),
        "-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0", in("animated.webp")},
       &straight, 0},
      {"transparent.gif", {"convert", in("binary.png"), in("transparent.gif")}, &binary, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(run_tool(c.make)) << c.file;
    auto b = decode_image_file(in(c.file));
    ASSERT_TRUE(b.ok()) << c.file << ": " << b.error();
    ASSERT_EQ(b->width, 2u) << c.file;
    ASSERT_EQ(b->height, 2u) << c.file;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint8_t* want = c.want->data() + i * 4;
      EXPECT_NEAR(b->pixels[i * 4 + 3], want[3], c.tolerance ? 0 : 1) << c.file << " pixel " << i << " alpha";
      if (want[3] == 0) continue;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(b->pixels[i * 4 + ch], want[ch], c.tolerance) << c.file << " pixel " << i << " ch " << ch;
    }
  }
  fs::remove_all(dir);
}

// A file cut short is refused with the reader's text, at once: no reader makes up the rest of a
// large picture. "At once" is work, not time: refusing the cut file costs no more than decoding
// the whole one (the CPU time of the process, best of three, which a busy machine hardly moves).
TEST(ImageFormats, FilesCutShortAreRefusedAtOnce) {
  auto dir = scratch_dir("cut");
  for (const std::string name : {"big.jpg", "big.png", "big.webp", "big.gif"}) {
    const auto whole = dir / ("whole-" + name), cut = dir / name;
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=1024x1024", "-frames:v", "1", whole.string()})) << name;
    const std::string bytes = read_file(whole);
    write_file(cut, bytes.substr(0, bytes.size() / 3));
    auto got = decode_image_file(cut.string());
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_FALSE(got.error().empty()) << name;
    const double whole_cost = test_support::least_process_cpu_seconds([&] { (void)decode_image_file(whole.string()); });
    const double cut_cost = test_support::least_process_cpu_seconds([&] { (void)decode_image_file(cut.string()); });
    // A margin of four times, and a few clock ticks for decodes too short to measure.
    EXPECT_LT(cut_cost, 4 * whole_cost + 0.05) << name << ": " << cut_cost << " s against " << whole_cost << " s";
  }
  fs::remove_all(dir);
}

// Headers that claim far more than their file holds, and files the decoders throw on, are
// refused at once with a text; none allocates the claimed picture.
TEST(ImageFormats, HostileHeadersAreRefusedBeforeAnyAllocation) {
  auto dir = scratch_dir("hostile");
  auto le16 = [](std::uint32_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto gif = [&](std::uint32_t sw, std::uint32_t sh, std::uint32_t iw, std::uint32_t ih) {
    return "GIF89a" + le16(sw) + le16(sh) + std::string(3, '\0') + "," + le16(0) + le16(0) + le16(iw) + le16(ih) +
           std::string("\0\2", 2);
  };
  // A PNG signature and an IHDR claiming 16384 x 16384 RGBA, then a few bytes of data.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be32(16384) + be32(16384) +
                          std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0') + std::string(25, 'x');
  struct Case {
    std::string name, bytes, error;
  };
  const std::vector<Case> cases = {
      {"farbfeld", "farbfeld" + be32(16384) + be32(16384) + std::string(64, '\0'), "truncated farbfeld pixel data"},
      {"png", png, "file too short for a 16384x16384 image"},
      {"gif-screen", gif(65535, 65535, 1, 1), "image too large (65535x65535)"},
      {"gif-16384", gif(16384, 16384, 16384, 16384), "file too short for a 16384x16384 image"},
      {"gif-header-only", "GIF89a" + le16(16384) + le16(16384) + std::string(3, '\0'),
       "file too short for a 16384x16384 image"},
      {"gif-no-screen", gif(0, 0, 1, 1), "image has no pixels"},
  };
  // The smallest claimed picture is a gigabyte; what a refusal touches is counted in bytes.
  const std::size_t mib = 1 << 20;
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    std::optional<json::Result<RgbaBitmap>> got;
    const std::size_t touched = test_support::peak_resident_growth([&] { got.emplace(decode_image_file((dir / c.name).string())); });
    ASSERT_FALSE(got->ok()) << c.name;
    EXPECT_EQ(got->error(), c.error) << c.name;
    EXPECT_LT(touched, 64 * mib) << c.name;
  }
  fs::remove_all(dir);
}
}  // namespace
}  // namespace frame_render
