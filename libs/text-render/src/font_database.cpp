/*
 * Collects the installed font faces through fontconfig and picks one for a list of family names.
 * Loading converts fontconfig's weight, width and slant scales into those of FontFace, and a query
 * then works on that list alone. It gathers the faces of a family and narrows them by stretch,
 * style and weight until the first one left is the answer. The process-wide instance is filled
 * once and is const from then on.
 */
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "text-render/text_render.h"

namespace text_render {
namespace {

// Font databases compare family names without regard to letter case.
bool same_family(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal also compares lengths, so a prefix does not match. Only A
  // to Z are folded; bytes of non-ASCII letters must be identical.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The metric-compatible faces that Debian installs for the families of the generic names, so
// that a text without an installed family still shows. Deliberately no other substitution.
const char* substitute_of(std::string_view family) {
  static constexpr std::pair<const char*, const char*> kSubstitutes[] = {
      {"Arial", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
  };
  for (auto& [name, substitute] : kSubstitutes)
    if (same_family(family, name)) return substitute;
  return nullptr;
}

// The pointers refer into the given vector and are valid only until it changes. Faces keep their
// order, which later decides ties.
std::vector<const FontFace*> faces_of(const std::vector<FontFace>& faces, std::string_view family) {
  std::vector<const FontFace*> found;
  for (auto& f : faces)
    if (std::any_of(f.families.begin(), f.families.end(),
                    [&](const std::string& n) { return same_family(n, family); }))
      found.push_back(&f);
  return found;
}

// Keeps the candidates that rank best by key (lower is better).
template <class Rank>
void keep_best(std::vector<const FontFace*>& faces, Rank rank) {
  // The list must not be empty, since front() is read first. At least one face has the best rank,
  // so the list is not empty afterwards either and calls can be chained.
  int best = rank(*faces.front());
  for (auto* f : faces) best = std::min(best, rank(*f));
  std::erase_if(faces, [&](const FontFace* f) { return rank(*f) != best; });
}

// The face closest to normal stretch, normal style and weight 400, in that order of priority:
// narrower stretches before wider ones, oblique before italic, 500 then lighter then heavier.
const FontFace* closest_regular(std::vector<const FontFace*> faces) {
  // Stretches 5, 4 and 1 rank 0, 1 and 4, while 6 and 9 rank 10 and 13, so even the narrowest face
  // beats a slightly wide one.
  keep_best(faces, [](const FontFace& f) { return f.stretch <= 5 ? 5 - f.stretch : 4 + f.stretch; });
  keep_best(faces, [](const FontFace& f) {
    return f.style == FontFace::Style::normal ? 0 : f.style == FontFace::Style::oblique ? 1 : 2;
  });
  // The offsets keep the three weight ranges apart: 400 ranks 0, 500 ranks 100, 300 ranks 1100 and
  // 900 ranks 2400.
  keep_best(faces, [](const FontFace& f) {
    int w = f.weight;
    if (w >= 400 && w <= 500) return w - 400;
    if (w < 400) return 1000 + (400 - w);
    return 2000 + (w - 500);
  });
  // Faces that tie on all three ranks are settled by order: the one added first wins.
  return faces.front();
}

// Gives the 1 to 9 class of the nearest fontconfig width. A width of 105 is 5 away from normal
// (100) and 8 from semi-expanded (113), so it gives 5. The strict comparison leaves a tie with the
// narrower class.
int stretch_from_width(int width) {
  static constexpr int kWidths[] = {FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED,
                                    FC_WIDTH_CONDENSED,      FC_WIDTH_SEMICONDENSED,
                                    FC_WIDTH_NORMAL,         FC_WIDTH_SEMIEXPANDED,
                                    FC_WIDTH_EXPANDED,       FC_WIDTH_EXTRAEXPANDED,
                                    FC_WIDTH_ULTRAEXPANDED};
  int best = 0;
  for (int i = 1; i < 9; ++i)
    if (std::abs(kWidths[i] - width) < std::abs(kWidths[best] - width)) best = i;
  return best + 1;
}

}  // namespace

FontDatabase::FontDatabase() = default;

void FontDatabase::add_face(FontFace face) { faces_.push_back(std::move(face)); }

void FontDatabase::load_system_fonts() {
  // This configuration belongs to the caller and is destroyed at the end. If it cannot be loaded,
  // the database keeps the faces it had.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcPattern* pattern = FcPatternCreate();
  // Bitmap-only fonts are left out of the list, as Font::parse would refuse them anyway.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH,
                                          FC_SLANT, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FontFace face;
    FcChar8* s = nullptr;
    // The string returned belongs to the pattern, so it is copied into the face before the set is
    // destroyed. A face without a file or a family name is skipped.
    if (FcPatternGetString(p, FC_FILE, 0, &s) != FcResultMatch) continue;
    face.path = reinterpret_cast<const char*>(s);
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &s) == FcResultMatch; ++k)
      face.families.emplace_back(reinterpret_cast<const char*>(s));
    if (face.families.empty()) continue;
    int v = 0;
    // The upper bits of a variable font's index name an instance; the face is the lower part.
    if (FcPatternGetInteger(p, FC_INDEX, 0, &v) == FcResultMatch) face.index = v & 0xFFFF;
    double w = 0;
    // Fontconfig has its own weight scale, where regular is 80 and bold 200; the conversion gives
    // 400 and 700. If neither read succeeds, the face keeps the default of 400, and likewise 5 for
    // the stretch.
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) == FcResultMatch)
      face.weight = static_cast<int>(std::lround(FcWeightToOpenTypeDouble(w)));
    else if (FcPatternGetInteger(p, FC_WEIGHT, 0, &v) == FcResultMatch)
      face.weight = FcWeightToOpenType(v);
    if (FcPatternGetDouble(p, FC_WIDTH, 0, &w) == FcResultMatch)
      face.stretch = stretch_from_width(static_cast<int>(std::lround(w)));
    else if (FcPatternGetInteger(p, FC_WIDTH, 0, &v) == FcResultMatch)
      face.stretch = stretch_from_width(v);
    // Oblique has the larger slant value, so it is tested first; the other way round it would
    // count as italic.
    if (FcPatternGetInteger(p, FC_SLANT, 0, &v) == FcResultMatch)
      face.style = v >= FC_SLANT_OBLIQUE ? FontFace::Style::oblique
                   : v >= FC_SLANT_ITALIC ? FontFace::Style::italic
                                          : FontFace::Style::normal;
    faces_.push_back(std::move(face));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
}

// A family's substitute is tried before the next family in the list: for "Arial" then "Beta", an
// installed Liberation Sans wins over Beta. The result is a copy, independent of the database.
std::optional<FontFace> FontDatabase::query(const std::vector<std::string>& families) const {
  for (auto& family : families) {
    auto found = faces_of(faces_, family);
    if (found.empty())
      if (const char* substitute = substitute_of(family)) found = faces_of(faces_, substitute);
    if (!found.empty()) return *closest_regular(std::move(found));
  }
  return std::nullopt;
}

const FontDatabase& font_database() {
  // Initialisation of a local static runs once even when threads arrive together, and the others
  // wait for it. Later queries only read, so they need no lock.
  static const FontDatabase db = [] {
    FontDatabase d;
    d.load_system_fonts();
    return d;
  }();
  return db;
}

}  // namespace text_render
