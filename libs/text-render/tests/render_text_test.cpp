#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "text-render/text_render.h"

namespace text_render {
namespace {

std::optional<TextBitmap> render(std::uint32_t height, const char* params_json) {
  auto params = json::Value::parse(params_json);
  return render_text_element(height, params.get_ref<const ParamMap&>());
}

struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

Pixel at(const TextBitmap& b, std::uint32_t x, std::uint32_t y) {
  const auto* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool row_inked(const TextBitmap& b, std::uint32_t y) {
  for (std::uint32_t x = 0; x < b.width; ++x)
    if (at(b, x, y).a) return true;
  return false;
}

bool column_inked(const TextBitmap& b, std::uint32_t x, std::uint32_t y0, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    if (at(b, x, y).a) return true;
  return false;
}

// The first and last inked column within rows [y0, y1).
std::pair<int, int> ink_columns(const TextBitmap& b, std::uint32_t y0, std::uint32_t y1) {
  int first = -1, last = -1;
  for (std::uint32_t x = 0; x < b.width; ++x)
    if (column_inked(b, x, y0, y1)) {
      if (first < 0) first = static_cast<int>(x);
      last = static_cast<int>(x);
    }
  return {first, last};
}

Font load(const std::string& family) {
  auto face = font_database().query({family});
  EXPECT_TRUE(face) << family;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  FILE* f = std::fopen(face->path.c_str(), "rb");
  for (int c; (c = std::fgetc(f)) != EOF;) bytes->push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  auto font = Font::parse(bytes, face->index);
  EXPECT_TRUE(font);
  return std::move(*font);
}

TEST(RenderText, DejaVuSansSizesAndMetrics) {
  Font dejavu = load("DejaVu Sans");
  EXPECT_EQ(dejavu.ascender(), 1901);
  EXPECT_EQ(dejavu.descender(), -483);
  EXPECT_EQ(dejavu.advance(dejavu.glyph_index(U'H')), 1540);
  EXPECT_EQ(dejavu.advance(dejavu.glyph_index(U'i')), 569);
  EXPECT_NEAR(measure_line_width(dejavu, "Hi", 180), (1540 + 569) * 180.0 / 2384, 1e-3);
  EXPECT_EQ(measure_line_width(dejavu, "", 180), 0);

  // The default size at 1080 is 180 px with a line advance of 216.000015 in 32-bit floats:
  // a word and one line feed make two lines, ceil(2 × L) = 433 rows.
  auto b = render(1080, R"({"content":"Hi\n","fontFamily":"DejaVu Sans"})");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 160u);
  EXPECT_EQ(b->height, 433u);
  EXPECT_EQ(b->rgba.size(), 160u * 433u * 4u);
  // "H" sits on the baseline of line 0, ascender × scale = 143.53: its lowest row is 143.
  EXPECT_TRUE(row_inked(*b, 143));
  EXPECT_FALSE(row_inked(*b, 144));
  for (std::uint32_t y = 144; y < b->height; ++y) ASSERT_FALSE(row_inked(*b, y)) << y;
}

TEST(RenderText, NothingToDraw) {
  const char* cases[] = {
      R"({})",
      R"({"content":""})",
      R"({"content":"  \n \t\n\u3000"})",
      R"({"content":42})",
      // Larger than 16384 pixels on a side.
      R"({"content":"Hi","fontSize":2000})",
      R"({"content":"a\nb","lineHeight":100})",
  };
  for (const char* c : cases) EXPECT_FALSE(render(1080, c)) << c;
}

TEST(RenderText, SizesFollowTheParameters) {
  struct Case {
    std::uint32_t frame_height;
    const char* params;
    std::uint32_t height;
  };
  const Case cases[] = {
      {1080, R"({"content":"x","fontFamily":"DejaVu Sans"})", 217},  // L = 216.000015
      {1080, R"({"content":"x","fontFamily":"DejaVu Sans","lineHeight":"2"})", 217},  // a text is no number
      {1080, R"({"content":"x","fontFamily":"DejaVu Sans","lineHeight":2})", 360},
      {1080, R"({"content":"x\ny\r","fontFamily":"DejaVu Sans","fontSize":30})", 865},
      {1080, R"({"content":"x","fontSize":0})", 1},
      {1080, R"({"content":"x","fontSize":-3})", 1},
      {0, R"({"content":"x","fontSize":90,"lineHeight":1})", 1},
      {1, R"({"content":"x","fontSize":90,"lineHeight":1})", 1},
      {2, R"({"content":"x","fontSize":90,"lineHeight":1})", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    auto b = render(c.frame_height, c.params);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->height, c.height);
  }
  EXPECT_EQ(render(0, R"({"content":"Hi"})")->rgba, render(1, R"({"content":"Hi"})")->rgba);
}

TEST(RenderText, ColoursAndTheCoverageBlend) {
  auto transparent = render(1080, R"({"content":"Hi","color":"transparent"})");
  ASSERT_TRUE(transparent);
  EXPECT_GT(transparent->width, 1u);
  EXPECT_TRUE(std::all_of(transparent->rgba.begin(), transparent->rgba.end(), [](auto v) { return v == 0; }));

  struct Case {
    const char* params;
    Pixel full;  // a pixel under full coverage
  };
  const Case cases[] = {
      {R"({"content":"H","color":"#ff0000"})", {255, 0, 0, 255}},
      {R"({"content":"H","color":"ff000080"})", {128, 0, 0, 128}},
      {R"({"content":"H"})", {255, 255, 255, 255}},
      {R"({"content":"H","color":"red"})", {255, 255, 255, 255}},
      {R"({"content":"H","color":"#3366cc"})", {51, 102, 204, 255}},
      // Two lines overlapping where both are fully covered: the second blends over the first,
      // red floor((128 × 255 + 127 × 128) / 255) = 191 and alpha min(128 + 128, 255).
      {R"({"content":"H\nH","color":"ff000080","lineHeight":0.5})", {191, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    auto b = render(1080, c.params);
    ASSERT_TRUE(b);
    // The strongest pixel is the full-coverage one; every other pixel is weaker.
    Pixel strongest{0, 0, 0, 0};
    for (std::uint32_t y = 0; y < b->height; ++y)
      for (std::uint32_t x = 0; x < b->width; ++x)
        if (at(*b, x, y).a > strongest.a || (at(*b, x, y).a == strongest.a && at(*b, x, y).r > strongest.r))
          strongest = at(*b, x, y);
    EXPECT_EQ(strongest, c.full);
  }
}

TEST(RenderText, AlignmentOfLines) {
  // Any text but "left" and "right" centres.
  auto centre = render(1080, R"({"content":"WWW\ni"})");
  ASSERT_TRUE(centre);
  for (const char* align : {"LEFT", "justify", "Right", "center"}) {
    auto b = render(1080, (std::string(R"({"content":"WWW\ni","textAlign":")") + align + "\"}").c_str());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->rgba, centre->rgba) << align;
  }

  // With "right" the second line starts at the difference of the measured widths.
  Font sans = load("Arial");
  float w1 = measure_line_width(sans, "WWW", 180), w2 = measure_line_width(sans, "i", 180);
  auto left = render(1080, R"({"content":"WWW\ni","textAlign":"left"})");
  auto right = render(1080, R"({"content":"WWW\ni","textAlign":"right"})");
  ASSERT_TRUE(left && right);
  auto [l_first, l_last] = ink_columns(*left, 216, 433);
  auto [r_first, r_last] = ink_columns(*right, 216, 433);
  ASSERT_GE(l_first, 0);
  float shift = w1 - w2;
  EXPECT_NEAR(r_first - l_first, shift, 1.0);
  EXPECT_NEAR(r_last - l_last, shift, 1.0);
  EXPECT_NEAR(ink_columns(*centre, 216, 433).first - l_first, shift / 2, 1.0);
  // The first line, the widest, starts at 0 in every alignment.
  EXPECT_EQ(ink_columns(*left, 0, 216), ink_columns(*right, 0, 216));
}

TEST(RenderText, PenPositionsAndMissingGlyphs) {
  // The second glyph's box starts at the pen position the first glyph's advance left.
  Font dejavu = load("DejaVu Sans");
  float scale = 180.0f / 2384.0f;
  auto one = render(1080, R"({"content":"l","textAlign":"left","fontFamily":"DejaVu Sans"})");
  auto two = render(1080, R"({"content":"ll","textAlign":"left","fontFamily":"DejaVu Sans"})");
  ASSERT_TRUE(one && two);
  auto [first, last] = ink_columns(*one, 0, one->height);
  float advance = static_cast<float>(dejavu.advance(dejavu.glyph_index(U'l'))) * scale;
  int second_first = -1;
  for (int x = last + 1; x < static_cast<int>(two->width); ++x)
    if (column_inked(*two, x, 0, two->height)) {
      second_first = x;
      break;
    }
  // The stem's left edge at xMin × scale: its column moves by the advance, whole pixels apart.
  float first_edge = static_cast<float>(first);
  EXPECT_NEAR(static_cast<float>(second_first), first_edge + advance, 1.0f);
  EXPECT_EQ(two->width, static_cast<std::uint32_t>(std::ceil(2 * advance)));

  // A character the font does not map is glyph 0 and advances by it.
  ASSERT_EQ(dejavu.glyph_index(U'\U000F0000'), 0u);
  float notdef = static_cast<float>(dejavu.advance(0)) * scale;
  EXPECT_GT(notdef, 0);
  auto missing = render(1080, R"({"content":"\udb80\udc00l","textAlign":"left","fontFamily":"DejaVu Sans"})");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->width, static_cast<std::uint32_t>(std::ceil(notdef + advance)));
  EXPECT_TRUE(row_inked(*missing, 100));  // glyph 0 has an outline, a box
}

TEST(RenderText, FamiliesAndTheSansSerifFallback) {
  auto liberation = render(1080, R"({"content":"Hi","fontFamily":"Liberation Sans"})");
  auto dejavu = render(1080, R"({"content":"Hi","fontFamily":"DejaVu Sans"})");
  ASSERT_TRUE(liberation && dejavu);
  EXPECT_NE(liberation->width, dejavu->width);
  // No family, spaces, an uninstalled family and a generic name all draw with Liberation Sans
  // through "Arial"; surrounding spaces of a family do not matter.
  for (const char* params : {R"({"content":"Hi"})", R"({"content":"Hi","fontFamily":"   "})",
                             R"({"content":"Hi","fontFamily":"No Such Family 123"})",
                             R"({"content":"Hi","fontFamily":"monospace"})",
                             R"({"content":"Hi","fontFamily":"arial"})",
                             R"({"content":"Hi","fontFamily":7})"}) {
    auto b = render(1080, params);
    ASSERT_TRUE(b) << params;
    EXPECT_EQ(b->width, liberation->width) << params;
    EXPECT_EQ(b->rgba, liberation->rgba) << params;
  }
  EXPECT_EQ(render(1080, R"({"content":"Hi","fontFamily":"  DejaVu Sans "})")->rgba, dejavu->rgba);
  EXPECT_EQ(render(1080, R"({"content":"Hi","fontFamily":"dejavu sans"})")->rgba, dejavu->rgba);
}

TEST(RenderText, ThreadsRenderAtOnce) {
  const char* params[] = {R"({"content":"Thread one","fontFamily":"DejaVu Sans"})",
                          R"({"content":"Thread two\nline","fontFamily":"Liberation Serif","color":"#00ff0080"})",
                          R"({"content":"three","textAlign":"right"})",
                          R"({"content":"f\u00fcnf \u20ac","fontFamily":"Times New Roman","fontSize":7})"};
  std::vector<std::vector<std::uint8_t>> serial;
  for (const char* p : params) serial.push_back(render(720, p).value().rgba);
  std::vector<std::vector<std::uint8_t>> parallel(4 * 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 8; ++k) parallel[t * 8 + k] = render(720, params[(t + k) % 4]).value().rgba;
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 8; ++k) EXPECT_EQ(parallel[t * 8 + k], serial[(t + k) % 4]);
}

}  // namespace
}  // namespace text_render
