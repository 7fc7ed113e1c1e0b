// What a picture file's bytes say of its animation, and the time in it a clip shows.
#include <gtest/gtest.h>

#include <string>

#include "frame-render/animated_picture.h"

using namespace frame_render;

namespace {

// Braces make a string of exactly two chars, so zero bytes survive; a C string literal would end
// at the first. Low byte first: 10 gives 0a 00.
std::string u16le(unsigned v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
// Bits above the 24th are dropped.
std::string u24le(unsigned v) { return u16le(v) + char(v >> 16 & 0xff); }
std::string u32le(unsigned v) { return u16le(v & 0xffff) + u16le(v >> 16); }

// A GIF of 1x1 frames with these delays (hundredths), with a loop extension when `loops` is set.
std::string gif(std::initializer_list<unsigned> delays, std::optional<unsigned> loops = std::nullopt) {
  // The 0x80 announces a global colour table of two entries, hence the six zero bytes after it.
  // The explicit lengths here and below keep the embedded zeros.
  std::string b = "GIF89a" + u16le(1) + u16le(1) + std::string("\x80\x00\x00", 3) + std::string(6, '\0');
  // The count is of repeats after the first pass: 2 means three plays, 0 for ever.
  if (loops) b += "\x21\xff\x0bNETSCAPE2.0\x03\x01" + u16le(*loops) + '\0';
  for (unsigned d : delays) {
    // The delay sits in the graphic control extension ahead of the frame it applies to.
    b += std::string("\x21\xf9\x04\x00", 4) + u16le(d) + std::string("\x00\x00", 2);
    b += '\x2c' + u16le(0) + u16le(0) + u16le(1) + u16le(1) + '\0';
    b += std::string("\x02\x02\x4c\x01\x00", 5);
  }
  return b + '\x3b';
}

std::string chunk(const std::string& tag, const std::string& body) {
  std::string c = tag + u32le(unsigned(body.size())) + body;
  // RIFF pads odd bodies to an even length, but the size written above leaves the pad byte out.
  if (body.size() % 2) c += '\0';
  return c;
}

// An animated WebP's container (the frames' own bitstreams left out: only the chunks are read).
std::string webp(std::initializer_list<unsigned> millis, unsigned loops, bool animated_flag = true) {
  // Canvas sides are stored less one, so the zeros mean 1x1. The flag alone changes between the
  // two variants; the ANIM and ANMF chunks are written either way.
  std::string body = "WEBP" + chunk("VP8X", std::string(1, animated_flag ? '\x02' : '\0') + std::string(3, '\0') +
                                                u24le(0) + u24le(0));
  body += chunk("ANIM", u32le(0) + u16le(loops));
  // The twelve zeros are the frame's offsets and sides, three bytes each; its duration follows,
  // then a flags byte.
  for (unsigned ms : millis) body += chunk("ANMF", std::string(12, '\0') + u24le(ms) + '\0');
  return "RIFF" + u32le(unsigned(body.size())) + body;
}

std::string u32be(unsigned v) { return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)}; }
std::string png_chunk(const std::string& tag, const std::string& body) {
  // The length counts the body only, not the tag or the CRC.
  return u32be(unsigned(body.size())) + tag + body + std::string(4, '\0');  // the CRC is not checked
}
// An APNG's chunks: delays as fractions (numerator, denominator), the picture data left out.
std::string apng(std::initializer_list<std::pair<unsigned, unsigned>> delays, unsigned plays, bool control = true) {
  std::string b = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", std::string(13, '\0'));
  if (control) b += png_chunk("acTL", u32be(unsigned(delays.size())) + u32be(plays));
  for (auto [num, den] : delays) {
    // Sequence number, sides and offsets fill the first 20 bytes; the delay's two big-endian
    // halves follow, then the disposal and blend bytes.
    b += png_chunk("fcTL", std::string(20, '\0') + char(num >> 8) + char(num & 0xff) + char(den >> 8) +
                               char(den & 0xff) + std::string(2, '\0'));
    b += png_chunk("IDAT", "x");
  }
  return b + png_chunk("IEND", "");
}

}  // namespace

// Expected periods are the seconds of one pass, and 0 plays means for ever. Delays of 0, 1 and 2
// hundredths give 10 + 10 + 2 = 0.22 s; 25/0 and 3/4 give 0.25 + 0.75 = 1 s. The GIF cut at 60
// bytes has 38 before its first frame, which takes 23, so it lacks just that frame's last byte.
TEST(Animation, FramesTimingAndLoopsFromTheBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    bool animated;
    std::size_t frames;
    double period;
    int plays;
  } cases[] = {
      {"GIF, loops for ever", gif({10, 20, 30}, 0u), true, 3, 0.6, 0},
      {"GIF, no loop extension: once", gif({10, 10}), true, 2, 0.2, 1},
      {"GIF, repeats twice after the first pass", gif({5, 5}, 2u), true, 2, 0.1, 3},
      {"GIF, delays under 2 hundredths count as 10", gif({0, 1, 2}, 0u), true, 3, 0.22, 0},
      {"GIF, one frame is a still picture", gif({10}, 0u), false, 0, 0, 0},
      {"GIF, cut short within its first frame", gif({10, 10}, 0u).substr(0, 60), false, 0, 0, 0},
      {"WebP, loops for ever", webp({100, 250}, 0), true, 2, 0.35, 0},
      {"WebP, plays twice", webp({40, 40, 40}, 2), true, 3, 0.12, 2},
      {"WebP without the animation flag", webp({100, 100}, 0, false), false, 0, 0, 0},
      {"WebP, one frame", webp({100}, 0), false, 0, 0, 0},
      {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'), false, 0, 0, 0},
      {"APNG, loops for ever", apng({{1, 2}, {1, 2}, {1, 2}}, 0), true, 3, 1.5, 0},
      {"APNG, plays twice, a denominator of 0 is hundredths", apng({{25, 0}, {3, 4}}, 2), true, 2, 1.0, 2},
      {"APNG of one frame", apng({{1, 2}}, 0), false, 0, 0, 0},
      {"a PNG with frame controls but no animation control", apng({{1, 2}, {1, 2}}, 0, false), false, 0, 0, 0},
      {"nothing", "", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto f = scan_animation(c.bytes);
    ASSERT_EQ(f.has_value(), c.animated) << c.what;
    // Still pictures give no facts, so the zeros in their rows are never compared.
    if (!f) continue;
    EXPECT_EQ(f->frames, c.frames) << c.what;
    EXPECT_NEAR(f->period, c.period, 1e-9) << c.what;
    EXPECT_EQ(f->plays, c.plays) << c.what;
  }
}

// With endless plays 4.0 s wraps to 4.0 - 2 * 1.5 = 1.0. Two plays last 3.0 s: 2.999 is still
// inside the second pass, while 3.0 and later hold at 1.5 instead of wrapping to 0. Negative and
// NaN times give the start.
TEST(Animation, TimeWithinAPassLoopsThenHoldsTheEnd) {
  const AnimationFacts forever{AnimationFormat::Gif, 3, 1.5, 0};
  const AnimationFacts twice{AnimationFormat::WebP, 3, 1.5, 2};
  struct Case {
    const AnimationFacts* facts;
    double seconds, want;
  } cases[] = {
      {&forever, 0.0, 0.0}, {&forever, 1.0, 1.0}, {&forever, 1.5, 0.0}, {&forever, 4.0, 1.0},
      {&twice, 2.0, 0.5},   {&twice, 2.999, 1.499}, {&twice, 3.0, 1.5}, {&twice, 100.0, 1.5},
      {&forever, -1.0, 0.0}, {&forever, std::nan(""), 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(animation_time(c.seconds, *c.facts), c.want, 1e-9) << c.seconds;
}
