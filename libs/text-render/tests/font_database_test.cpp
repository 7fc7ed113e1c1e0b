/*
 * Checks which face a family query picks, first on a small database filled by hand and then on the
 * process-wide one. The first test needs no fonts, since its paths are mere labels. The second
 * depends on the machine: it expects DejaVu and Liberation fonts to be installed under their usual
 * file names.
 */
#include <gtest/gtest.h>

#include "text-render/text_render.h"

namespace text_render {
namespace {

FontFace face(std::vector<std::string> families, std::string path, int weight = 400, int stretch = 5,
              FontFace::Style style = FontFace::Style::normal) {
  FontFace f;
  f.families = std::move(families);
  f.path = std::move(path);
  f.weight = weight;
  f.stretch = stretch;
  f.style = style;
  return f;
}

// Turns an empty result into "none", so that the table can state a failed query like any other.
std::string query_path(const FontDatabase& db, std::vector<std::string> families) {
  auto f = db.query(families);
  return f ? f->path : "none";
}

TEST(FontDatabase, MatchesFamiliesThenTheClosestRegularFace) {
  using S = FontFace::Style;
  FontDatabase db;
  // The regular face is added last of the five, so picking by order alone would fail. Stretch 3
  // drops out first, then the italic, and among weights 700, 200 and 400 the last ranks best.
  db.add_face(face({"Alpha", "Alpha Condensed"}, "alpha-cond", 400, 3));
  db.add_face(face({"Alpha"}, "alpha-bold", 700));
  db.add_face(face({"Alpha", "Alpha Light"}, "alpha-light", 200));
  db.add_face(face({"Alpha"}, "alpha-italic", 400, 5, S::italic));
  db.add_face(face({"Alpha"}, "alpha-regular", 400));
  // The weights 700, 500 and 300 rank 2200, 100 and 1100, so the medium face wins although it is
  // neither first nor last.
  db.add_face(face({"Beta"}, "beta-bold", 700));
  db.add_face(face({"Beta"}, "beta-medium", 500));
  db.add_face(face({"Beta"}, "beta-light", 300));
  // For Gamma and Delta the face that should lose is added first, which shows that rank decides
  // and not order. Delta's stretches 6 and 4 rank 10 and 1.
  db.add_face(face({"Gamma"}, "gamma-italic", 400, 5, S::italic));
  db.add_face(face({"Gamma"}, "gamma-oblique", 400, 5, S::oblique));
  db.add_face(face({"Delta"}, "delta-expanded", 400, 6));
  db.add_face(face({"Delta"}, "delta-condensed", 400, 4));
  // Neither weight lies within 400 to 500: 300 ranks 1100 and 900 ranks 2400.
  db.add_face(face({"Epsilon"}, "eps-light", 300));
  db.add_face(face({"Epsilon"}, "eps-black", 900));
  db.add_face(face({"Liberation Sans"}, "liberation-sans"));
  db.add_face(face({"Liberation Mono"}, "liberation-mono"));

  struct Case {
    std::vector<std::string> families;
    std::string want;
  };
  const Case cases[] = {
      {{"Alpha"}, "alpha-regular"},
      {{"ALPHA"}, "alpha-regular"},                   // letter case does not matter
      {{"alpha condensed"}, "alpha-cond"},            // any of a face's names
      {{"Beta"}, "beta-medium"},                      // 500 before lighter and heavier
      {{"Epsilon"}, "eps-light"},                     // lighter before heavier
      {{"Gamma"}, "gamma-oblique"},                   // oblique before italic
      {{"Delta"}, "delta-condensed"},                 // narrower before wider
      {{"Missing", "Beta"}, "beta-medium"},           // the first family that has a face
      {{"Missing"}, "none"},
      {{"Arial"}, "liberation-sans"},                 // the metric-compatible substitutes
      {{"arial"}, "liberation-sans"},
      {{"Courier New"}, "liberation-mono"},
      {{"Times New Roman"}, "none"},                  // its substitute is not installed here
      {{"Helvetica"}, "none"},                        // no other substitution
      {{"sans-serif"}, "none"},                       // a generic name is only a family name
      {{"Missing", "Arial"}, "liberation-sans"},
  };
  for (const auto& c : cases) {
    // A failure is labelled with the first family only, so the cases that begin with "Missing"
    // share a label.
    SCOPED_TRACE(c.families.front());
    EXPECT_EQ(query_path(db, c.families), c.want);
  }
}

TEST(FontDatabase, SystemDatabaseHasTheGenericNamesAndInstalledFaces) {
  const FontDatabase& db = font_database();
  // Equal addresses show that the second call returns the same database and does not build
  // another.
  EXPECT_EQ(&db, &font_database());
  // Loading the system's fonts adds faces but leaves the generic names at their defaults, whatever
  // is installed.
  EXPECT_EQ(db.sans_serif_family(), "Arial");
  EXPECT_EQ(db.serif_family(), "Times New Roman");
  EXPECT_EQ(db.monospace_family(), "Courier New");
  EXPECT_EQ(db.cursive_family(), "Comic Sans MS");
  EXPECT_EQ(db.fantasy_family(), "Impact");
  // The regular face, not Condensed, ExtraLight or Bold, which share the family name.
  EXPECT_TRUE(query_path(db, {"DejaVu Sans"}).ends_with("/DejaVuSans.ttf")) << query_path(db, {"DejaVu Sans"});
  EXPECT_TRUE(query_path(db, {"dejavu sans"}).ends_with("/DejaVuSans.ttf"));
  // This reaches Liberation Sans through the substitute, so it holds only where no installed face
  // carries the family name Arial itself.
  EXPECT_TRUE(query_path(db, {"Arial"}).ends_with("/LiberationSans-Regular.ttf")) << query_path(db, {"Arial"});
  EXPECT_TRUE(query_path(db, {"Liberation Serif"}).ends_with("/LiberationSerif-Regular.ttf"));
  // The query adds no sans-serif fallback of its own; cached_font does that by appending the
  // family to its list.
  EXPECT_EQ(query_path(db, {"No Such Family 123"}), "none");
}

}  // namespace
}  // namespace text_render
