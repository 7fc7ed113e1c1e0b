/*
 * Estimates where the subject of a clip sits and derives a crop of a wanted aspect ratio around
 * it. Each frame is reduced to the centre of its fine detail, with skin tones weighing more, and a
 * box of fixed size is placed there. The boxes of all usable frames are merged, and the merged box
 * is widened, shaped to the ratio and pushed back inside the frame. Rectangles are in fractions of
 * the frame, from 0 to 1, with the origin at the top left.
 */
#include "cv-analysis/subject_detection.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "cv-analysis/scene_detection.h"
#include "json/write.h"

namespace cv_analysis {
namespace {

// v limited to [lo, hi] with lo winning when the bounds cross; never undefined for NaN bounds.
double limit(double v, double lo, double hi) {
  if (v > hi) v = hi;
  if (!(v >= lo)) v = lo;
  return v;
}

constexpr double kSkinWeight = 1.35;

bool skin(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Red must lead blue and may trail green only slightly: (200, 150, 120) passes, while the grey
  // (162, 161, 162) fails on r > b.
  return r > 60 && g > 40 && b > 20 && r > b && r > 0.9 * g;
}

// The standard float syntax, checked before conversion: an optional sign, then inf, infinity or
// nan in any case, or digits with an optional point and exponent. No blanks, no hexadecimal,
// no "nan(...)"; the conversion itself never sees a locale.
std::optional<double> read_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The longest accepted word, "infinity", has 8 letters, so longer texts need no lowercase copy.
  if (s.size() <= 8) {
    std::string word(s);
    for (char& c : word) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (word == "inf" || word == "infinity") return negative ? -INFINITY : INFINITY;
    if (word == "nan") return std::nan("");
  }
  std::size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // At least one digit is needed on either side of the point: ".5" and "1." pass, "." and the
  // empty text do not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == start) return std::nullopt;
    i = j;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  // from_chars reports out-of-range values only through its error code.
  const std::string_view text = s;
  // The sign was removed above because from_chars does not accept a leading plus.
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large becomes inf, too small 0, as a decimal reader rounds them.
    const auto e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    v = tiny ? 0.0 : INFINITY;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace

// Centres a box of fixed size on the point, then shifts it to stay inside the frame without
// shrinking. With a width of 0.42, a cx of 0.9 would start at 0.69 and is moved back to 0.58.
CropRect subject_box(double cx, double cy) {
  constexpr double half_w = kSubjectBoxW / 2, half_h = kSubjectBoxH / 2;
  return {limit(cx - half_w, 0, 1 - kSubjectBoxW), limit(cy - half_h, 0, 1 - kSubjectBoxH), kSubjectBoxW,
          kSubjectBoxH};
}

std::optional<CropRect> subject_centroid(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height) {
  // The outermost pixels are skipped because each sample reads its four neighbours, so a smaller
  // frame has nothing to sample.
  if (width < 3 || height < 3) return std::nullopt;
  const std::size_t w = width, h = height;
  if (rgba.size() / 4 / w < h) return std::nullopt;
  const std::size_t pixels = w * h;
  // The stride applies to both axes, so the sample count falls with its square: 320 x 180 gives
  // 57600 / 8000 = 7, hence 46 x 26 samples. Neighbours are still the adjacent pixels.
  const std::size_t stride = pixels / 8000 >= 2 ? pixels / 8000 : 1;
  auto Y = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = rgba.data() + (y * w + x) * 4;
    return luma(p[0], p[1], p[2]);
  };
  double E = 0, X = 0, Yc = 0;
  const double fw = static_cast<double>(w), fh = static_cast<double>(h);
  for (std::size_t y = 1; y < h - 1; y += stride) {
    for (std::size_t x = 1; x < w - 1; x += stride) {
      const std::uint8_t* c = rgba.data() + (y * w + x) * 4;
      // Detail is how far the pixel's luma lies from the mean of its neighbours; a flat area gives
      // 0 and does not pull the centroid.
      double e = std::fabs(luma(c[0], c[1], c[2]) - (Y(x, y - 1) + Y(x, y + 1) + Y(x - 1, y) + Y(x + 1, y)) / 4);
      if (skin(c[0], c[1], c[2])) e *= kSkinWeight;
      E += e;
      X += e * (static_cast<double>(x) / fw);
      Yc += e * (static_cast<double>(y) / fh);
    }
  }
  // A frame without detail has no centroid, and dividing by its near-zero sum would be
  // meaningless.
  if (E < 1e-6) return std::nullopt;
  return subject_box(X / E, Yc / E);
}

// Takes the first two readable numbers between colons and skips unreadable pieces: "9:x:16" gives
// 9 / 16, and "4:5:7" stops at 4 / 5. The result is finite and positive whatever the text, which
// lets crop_to_aspect divide by it.
double parse_aspect_ratio(std::string_view text) {
  double nums[2];
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < 2) {
    const std::size_t end = text.find(':', start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto v = read_number(piece)) nums[count++] = *v;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (count < 2 || nums[1] == 0) return kDefaultAspectRatio;
  const double ratio = nums[0] / nums[1];
  if (!std::isfinite(ratio) || !(ratio > 0)) return kDefaultAspectRatio;
  return ratio;
}

CropRect crop_to_aspect(const CropRect& box, std::string_view target_aspect) {
  const double ratio = parse_aspect_ratio(target_aspect);
  // The crop is a fifth wider than the box, within 0.35 to 1. A box 0.42 wide gives 0.504, and at
  // 9:16 a height of 0.504 / 0.5625 = 0.896.
  const double cw = limit(1.2 * box.w, 0.35, 1.0);
  double w = cw, h = cw / ratio;
  if (cw / ratio > 1) {
    // Too tall at this width, so the height fills the frame and the width follows. Here ratio is
    // below cw, so the crop only gets narrower.
    w = ratio;
    h = 1;
  }
  const double x = limit(box.x + box.w / 2 - w / 2, 0, 1 - w);
  const double y = limit(box.y + box.h / 2 - h / 2, 0, 1 - h);
  return {x, y, w, h};
}

std::optional<CropRect> infer_subject_crop(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                           std::uint32_t height, std::size_t frame_count,
                                           std::string_view target_aspect) {
  if (width == 0 || height == 0 || frame_count == 0) return std::nullopt;
  const std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 4;
  if (pixels.size() / frame_bytes < frame_count) return std::nullopt;
  std::optional<CropRect> u;
  // The far edges are tracked apart from u, whose w and h still belong to the first box until the
  // loop ends. Boxes at 0 to 0.42 and 0.58 to 1 merge into the full width.
  double right = 0, bottom = 0;
  for (std::size_t k = 0; k < frame_count; ++k) {
    auto b = subject_centroid(pixels.subspan(k * frame_bytes, frame_bytes), width, height);
    // Frames without a subject are left out of the union; the result is empty only when no frame
    // has one.
    if (!b) continue;
    if (!u) {
      u = *b;
      right = b->x + b->w;
      bottom = b->y + b->h;
      continue;
    }
    u->x = std::fmin(u->x, b->x);
    u->y = std::fmin(u->y, b->y);
    right = std::fmax(right, b->x + b->w);
    bottom = std::fmax(bottom, b->y + b->h);
  }
  if (!u) return std::nullopt;
  u->w = right - u->x;
  u->h = bottom - u->y;
  return crop_to_aspect(*u, target_aspect);
}

std::string write_crop_rect(const std::optional<CropRect>& rect) {
  if (!rect) return "null";
  std::string out;
  {
    json::Writer w(out);
    w.open_object().key("x").f64(rect->x).key("y").f64(rect->y).key("w").f64(rect->w).key("h").f64(rect->h);
    w.close_object();
  }
  return out;
}

}  // namespace cv_analysis
