/*
 * Draws RGBA cells into one RGB image and writes it as a PNG. Each cell gets a slot with a label
 * strip on top; its index is printed there as small filled rectangles, then the cell is blended
 * over a checker below the strip. Slots fill left to right, then down, and whatever stays undrawn
 * keeps the dark fill.
 */
#include "contact_sheet.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdio>

namespace compositor::testing {

namespace {
constexpr int kLabel = 10;
constexpr int kGap = 2;
}  // namespace

bool write_contact_sheet(const std::string& path, std::uint32_t cell_w, std::uint32_t cell_h,
                         const std::vector<Pixels>& cells, int columns) {
  // Rounds up, so 10 cells in 4 columns take (10 + 3) / 4 = 3 rows. columns must be above 0.
  const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
  const int pitch_x = static_cast<int>(cell_w) + kGap, pitch_y = static_cast<int>(cell_h) + kLabel + kGap;
  const int w = columns * pitch_x, h = rows * pitch_y;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h * 3, 24);
  for (std::size_t n = 0; n < cells.size(); ++n) {
    const int ox = static_cast<int>(n) % columns * pitch_x, oy = static_cast<int>(n) / columns * pitch_y;
    // The row index above the cell.
    char text[24];
    std::snprintf(text, sizeof text, "%zu", n);
    static char quads[4000];
    int count = stb_easy_font_print(0, 0, text, nullptr, quads, sizeof quads);
    for (int q = 0; q < count; ++q) {
      // A quad is four 16-byte vertices, 64 bytes or 16 floats. v[0], v[1] is the first corner and
      // v[8], v[9] the third, the opposite one.
      const float* v = reinterpret_cast<const float*>(quads + q * 64);
      int x0 = static_cast<int>(v[0]), y0 = static_cast<int>(v[1]), x1 = static_cast<int>(v[8]),
          y1 = static_cast<int>(v[9]);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          int px = ox + 1 + x, py = oy + 1 + y;
          if (px < 0 || py < 0 || px >= w || py >= h) continue;
          std::fill_n(&img[(static_cast<std::size_t>(py) * w + px) * 3], 3, std::uint8_t{230});
        }
    }
    // The cell over a grey checker, so that alpha shows.
    const Pixels& c = cells[n];
    for (std::uint32_t y = 0; y < cell_h; ++y)
      for (std::uint32_t x = 0; x < cell_w; ++x) {
        // Each cell must hold at least cell_w * cell_h * 4 bytes; nothing here checks its size.
        const std::uint8_t* s = &c[(static_cast<std::size_t>(y) * cell_w + x) * 4];
        const double bg = ((x / 6 + y / 6) % 2) ? 100 : 160, a = s[3] / 255.0;
        std::uint8_t* d = &img[(static_cast<std::size_t>(oy + kLabel + y) * w + ox + x) * 3];
        // Straight alpha: s is not premultiplied. Adding 0.5 makes the cast round to nearest.
        for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>(s[i] * a + bg * (1 - a) + 0.5);
      }
  }
  return stbi_write_png(path.c_str(), w, h, 3, img.data(), w * 3) != 0;
}

}  // namespace compositor::testing
