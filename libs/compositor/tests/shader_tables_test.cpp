// The two shader tables as wholes: their shape and shared sources, every row drawn in one
// compositor, which uniforms each source reads, and the looks of our own design doing what a
// user who picks them expects.
#include <map>
#include <regex>
#include <set>

#include <filesystem>

#include "cards.h"
#include "contact_sheet.h"
#include "compositor-records/shader_names.h"

namespace compositor::testing {
namespace {


// The groups of rows that share one source, as the tables list them.
const std::vector<std::vector<std::string_view>> kEffectGroups = {
    {"3d-zoom", "auto-velocity", "blur-text", "bounce-glyphs", "camera-shake-fx", "chrome-blur-2", "dream-blur",
     "dynamic-zoom", "edge-blur", "galaxy-blur", "heatwave", "oil-paint", "spot-blur", "watercolor", "wave-text"},
    {"cheek-blush", "elastic-bounce", "fade-in-text", "fade-out-text", "flip-text", "glow-pulse", "highlight-sweep",
     "jawline", "lip-color", "mask-reveal-text", "nose-slim", "outline-reveal", "pop-in", "rainbow-text", "rotate-in",
     "scale-up", "shake-text", "slide-down-text", "slide-up-text", "split-chars", "stagger-fade", "type-on-cursor"},
    {"anime-style", "astral-ii", "hallucination", "hologram", "psychedelic"},
    {"bad-tv", "leakage", "leakage-fog", "old-footage", "tv-noise", "vhs"},
    {"beauty-glow", "body-outline", "comic-style", "cyberpunk", "karaoke-fill", "neon-text", "outline-glow",
     "typewriter"},
    {"blue-particles", "fire-particles", "glowing-particles", "smoke-particles"},
    {"boom", "electric-ripple", "pulse-line", "slit-lightning", "superpowers", "thunderbolt", "thunderbolt-2"},
    {"cinematic-grade", "food-warm", "landscape-vivid", "night-scene", "portrait-soft", "skin-smooth", "teeth-whiten"},
    {"clone", "eye-enlarge", "face-slim", "face-swap", "funny-face", "muscle"},
    {"trend-dreamy-glow", "luminance"}, {"trend-strobe", "opening-strobe"}, {"color-correction", "food-filter"},
    {"colorless", "dark-bw"}, {"dust", "particle-blur"}, {"dynamic-shadows", "night-filters"},
    {"filter-hits", "photo-glow"}, {"glow-filters", "portrait-glow"}, {"neon-flash", "opening-flash"},
    {"role", "warm-filter"}, {"snow-blizzard", "snow-particles"}, {"glitch-text", "sketch"},
};

// The first name of a group is the one the others are compared with. Rows in no group must have a
// source of their own, so a new row that shares a source has to be added to its group here. The
// sizes fit the counts tested below: counting each group's rows beyond its first gives 93, and 249
// - 93 = 156 distinct sources.
const std::vector<std::vector<std::string_view>> kTransitionGroups = {
    {"cross-dissolve", "dissolve", "fade", "jump-cut", "match-cut", "photo-transition"},
    {"barn-door", "close-door", "open-door"},
    {"split", "split-horizontal", "split-screen"},
    {"blinds-h", "blinds-v", "color-wipe", "diagonal-wipe", "door-open", "shutter", "velocity-wipe"},
    {"3d-cube", "card-flip", "cube-spin", "page-flip"},
    {"bad-signal", "camera-shake", "digital-glitch", "flicker", "glitch-wipe", "liquid", "mosaic", "pixel-dissolve",
     "pixel-scan", "prism", "rgb-glitch", "rgb-split-trans", "scanline-trans", "vhs-glitch", "warp", "wave"},
    {"beat-sync-dissolve", "snap-zoom", "strobe", "tiktok-snap"},
    {"black-fade", "flash-black"},
    {"blur-transition", "cross-blur", "defocus", "dream-blur", "fluid", "fog", "gaussian-blur-trans",
     "motion-blur-trans", "radial-blur-trans", "zoom-blur-trans"},
    {"bounce-in", "fast-zoom", "pull-in", "pull-out", "squeeze", "zoom-blur"},
    {"brush-reveal", "linear-mask", "mirror-mask", "reveal"},
    {"camera-pan", "flip-h", "flip-v", "push-diagonal", "slide-diagonal", "stretch", "swipe-down", "swipe-left",
     "swipe-right", "swipe-up", "whip-down", "whip-left", "whip-right", "whip-up"},
    {"circle-mask", "heart-iris", "hex-wipe", "ink-spread", "star-wipe", "vignette-trans"},
    {"elastic", "kaleido-trans", "roll-left", "roll-right", "spin-blur"},
    {"fade-in", "fade-out"}, {"flash-white", "white-fade", "white-flash"}, {"snow-overlay", "sparkle"},
    {"center-split", "split-vertical"}, {"cloud", "clouds", "mist", "smoke-overlay"},
    {"fast-motion-transition", "whip-pan"}, {"film-overlay", "line-overlay", "shape-overlay"},
    {"music-sync", "tiktok-transition"}, {"paper-overlay", "texture-overlay"}, {"particle-overlay", "spark-overlay"},
    {"reels-transition", "social-media-transition"}, {"seamless-cut", "smooth-reveal"}, {"zoom-slide", "zoom-spin"},
};

// Which generic effect rows read which uniforms; every other generic row reads none.
const std::vector<std::pair<std::set<std::string>, std::vector<std::string_view>>> kGenericReads = {
    {{"progress", "scalars.x"},
     {"3d-zoom", "auto-velocity", "blur-text", "bounce-glyphs", "camera-shake-fx", "chrome-blur-2", "dream-blur",
      "dynamic-zoom", "edge-blur", "galaxy-blur", "heatwave", "oil-paint", "spot-blur", "watercolor", "wave-text",
      "blue-particles", "fire-particles", "glowing-particles", "smoke-particles", "boom", "electric-ripple",
      "pulse-line", "slit-lightning", "superpowers", "thunderbolt", "thunderbolt-2", "clone", "eye-enlarge",
      "face-slim", "face-swap", "funny-face", "muscle"}},
    {{"progress"},
     {"trend-strobe", "opening-strobe", "club-disco-laser", "club-lights", "disco", "laser", "led", "nightclub",
      "party", "spotlight", "cheek-blush", "elastic-bounce", "fade-in-text", "fade-out-text", "flip-text",
      "glow-pulse", "highlight-sweep", "jawline", "lip-color", "mask-reveal-text", "nose-slim", "outline-reveal",
      "pop-in", "rainbow-text", "rotate-in", "scale-up", "shake-text", "slide-down-text", "slide-up-text",
      "split-chars", "stagger-fade", "type-on-cursor", "anime-style", "astral-ii", "hallucination", "hologram",
      "psychedelic"}},
    {{"scalars.x"},
     {"beauty-glow", "body-outline", "comic-style", "cyberpunk", "karaoke-fill", "neon-text", "outline-glow",
      "typewriter"}},
    {{"resolution", "scalars.x"}, {"bad-tv", "leakage", "leakage-fog", "old-footage", "tv-noise", "vhs", "crt"}},
    {{"resolution"},
     {"body-soft-glow", "body-stroke", "color-flicker", "color-split", "film-noise", "filter-hits", "photo-glow",
      "glow-2", "glow-filters", "portrait-glow", "opening-glitch", "opening-glow", "pixel-scan", "quality-filters",
      "rgb-split", "selfie-effects", "text-glow"}},
    {{"color"},
     {"cinematic-grade", "food-warm", "landscape-vivid", "night-scene", "portrait-soft", "skin-smooth", "teeth-whiten"}},
    {{"color", "scalars.x"}, {"lut-3d"}},
};

// Generic effect sources whose look the tables describe; the rest are of our own design.
const std::set<std::string_view> kTellingGeneric = {
    "3d-zoom", "cheek-blush", "anime-style", "bad-tv", "beauty-glow", "blue-particles", "boom", "cinematic-grade",
    "clone", "crt", "glitch-text", "lut-3d", "camera-shake", "film-grain", "color-correction"};

// Transition sources whose output the table fixes.
const std::set<std::string_view> kTellingTransitions = {
    "cross-dissolve", "cut", "fade-to-black", "fade-to-white", "dip-to-color", "flash", "light-leak", "slide-left",
    "slide-right", "slide-up", "slide-down", "push-left", "push-right", "push-up", "push-down", "wipe-left",
    "wipe-right", "wipe-up", "wipe-down", "clock-wipe", "iris-circle", "iris-diamond", "barn-door", "split",
    "zoom-in", "slow-zoom-in", "spin", "checker", "stripes", "venetian-blinds", "pixelate-transition",
    "blur-dissolve", "ripple"};

// The fields of `uniforms` a source reads ("scalars" by lane).
std::set<std::string> fields_read(const std::string& source) {
  // Group 1 is the field and group 3 an optional lane. `uniforms.scalars.x` is reported as
  // "scalars.x", while `uniforms.color.x` is reported as plain "color", since lanes are told apart
  // for scalars alone. The regex is static because compiling it for each source is slow, and the
  // iterators keep a pointer to it.
  static const std::regex ref(R"(uniforms\.(\w+)(\.([xyzw]))?)");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), ref); it != std::sregex_iterator(); ++it) {
    std::string f = (*it)[1];
    if (f == "scalars" && (*it)[3].matched) f += "." + (*it)[3].str();
    out.insert(f);
  }
  return out;
}

// Required uniforms of the classic, grading and matte rows, at values that show each look.
UniformMap classic_uniforms(std::string_view name) {
  // The table has 33 points of four floats, matching the `vec4 lut[33]` of the curve sources.
  // Point i holds i / 32 in its first three lanes, so point 16 holds 0.5 and the curve maps each
  // value to itself.
  std::vector<float> identity_lut;
  for (int i = 0; i <= 32; ++i) identity_lut.insert(identity_lut.end(), {i / 32.0f, i / 32.0f, i / 32.0f, 0});
  // One map serves all these rows. It holds more than any single row needs, so a row added with a
  // new required uniform needs an entry here, or drawing it fails with a missing uniform error.
  UniformMap u = {
      {"u_intensity", 1.0f}, {"u_seed", 3.0f}, {"u_amount", 3.0f}, {"u_spread", 0.4f}, {"u_line_width", 60.0f},
      {"u_segments", 6.0f}, {"u_temperature", 0.6f}, {"u_tint", 0.3f}, {"u_highlights", 0.2f}, {"u_shadows", 0.2f},
      {"u_midtones", 0.1f}, {"u_dehaze", 0.5f}, {"u_strength", 1.0f}, {"u_clarity", 1.0f}, {"u_contrast", 1.5f},
      {"u_pixel_size", 8.0f}, {"u_exposure", 2.0f}, {"u_vibrance", 1.0f}, {"u_levels", 4.0f},
      {"u_brightness", 1.3f}, {"u_saturation", 0.3f}, {"u_angle", 1.0f}, {"u_sigma", 2.0f}, {"u_step", 1.0f},
      {"u_direction", std::vector<float>{1, 0}}, {"u_center_x", 0.5f}, {"u_center_y", 0.5f}, {"u_width", 0.5f},
      {"u_height", 0.5f}, {"u_feather", 0.05f}, {"u_lut", identity_lut},
      {"u_lift", std::vector<float>{0.05f, 0, 0}}, {"u_gamma", std::vector<float>{1.2f, 1, 0.9f}},
      {"u_gain", std::vector<float>{1, 1.1f, 1}}, {"u_hue_shift", 90.0f}, {"u_sat_scale", 1.2f},
      {"u_lum_scale", 1.0f}, {"u_hue_center", 30.0f}, {"u_hue_width", 120.0f}, {"u_hue_softness", 20.0f},
      {"u_range_softness", 0.1f}, {"u_sat_min", 0.0f}, {"u_sat_max", 1.0f}, {"u_lum_min", 0.0f},
      {"u_lum_max", 1.0f}};
  // The same point 33 times, so the lookup gives the same values wherever it lands, in place of
  // the identity ramp.
  if (name == "hue-curves") {
    std::vector<float> lut;
    for (int i = 0; i <= 32; ++i) lut.insert(lut.end(), {60.0f, 1.2f, 1.0f, 0});
    u["u_lut"] = lut;
  }
  if (name == "curves-rgb") {
    std::vector<float> lut;
    for (int i = 0; i <= 32; ++i) {
      float x = i / 32.0f;
      // Three different curves, so each channel changes in its own way: at x = 0.25 the lanes hold
      // 0.0625, 0.5 and 0.75.
      lut.insert(lut.end(), {x * x, std::sqrt(x), 1 - x, 0});
    }
    u["u_lut"] = lut;
  }
  return u;
}

// Decided by the uniform layout packed for the name, not by the shader text. The first test checks
// that the two agree, and the others rely on it.
bool is_generic(std::string_view name) { return effect_layout(name) == EffectLayout::Generic; }

// The first row of each distinct source, in table order.
template <class Rows>
std::vector<const gpu::ShaderRow*> owners(const Rows& rows) {
  // Sources are told apart by the address of their shared string, so two equal texts held in
  // separate strings count as two. The result points into `rows`, which must therefore outlive it.
  std::set<const std::string*> seen;
  std::vector<const gpu::ShaderRow*> out;
  for (const auto& r : rows)
    if (seen.insert(r.source.get()).second) out.push_back(&r);
  return out;
}

class ShaderTables : public CardTest {};

TEST_F(ShaderTables, ShapeOrderAndSharedSources) {
  const auto& fx = effects::effect_shaders();
  const auto& tr = transitions::transition_shaders();
  // These are ASSERTs because the lines below index up to the last rows, 266 and 248.
  ASSERT_EQ(fx.size(), 267u);
  ASSERT_EQ(tr.size(), 249u);
  // Fixed positions pin the order of the table, which the counts alone would not notice.
  EXPECT_EQ(fx[29].name, "curves-rgb");
  EXPECT_EQ(fx[33].name, "core-matte");
  EXPECT_EQ(fx[34].name, "3d-zoom");
  EXPECT_EQ(fx[266].name, "wave-text");
  EXPECT_EQ(tr[0].name, "cross-dissolve");
  EXPECT_EQ(tr[248].name, "zoom-spin");
  // The effect groups hold 83 rows beyond the first of each group, and 267 - 83 = 184. Adding a
  // row with its own source raises both the size and this count; adding one that shares a source
  // raises the size alone.
  EXPECT_EQ(owners(fx).size(), 184u);
  EXPECT_EQ(owners(tr).size(), 156u);

  auto check_groups = [](const std::vector<gpu::ShaderRow>& rows, const auto& groups) {
    std::map<std::string_view, const std::string*> by_name;
    for (const auto& r : rows) by_name[r.name] = r.source.get();
    // Maps each source to the group that claimed it, so that two groups which really share one
    // source, and should be listed as one, are reported.
    std::map<const std::string*, std::string_view> group_of_text;
    for (const auto& g : groups) {
      // Ends only this lambda when a group's first name is not in the table; the calls and checks
      // after it still run.
      ASSERT_TRUE(by_name.count(g[0])) << g[0];
      for (auto name : g) {
        EXPECT_EQ(by_name.at(name), by_name.at(g[0])) << name << " shares " << g[0];
      }
      EXPECT_FALSE(group_of_text.count(by_name.at(g[0]))) << g[0] << " shares a text with another group";
      group_of_text[by_name.at(g[0])] = g[0];
    }
    // A row outside every group has a text of its own.
    std::map<const std::string*, int> uses;
    for (const auto& r : rows) ++uses[r.source.get()];
    for (const auto& r : rows) {
      if (!group_of_text.count(r.source.get())) {
        // Sharing has to be declared: a source used by two rows but listed in no group fails here
        // for both of them.
        EXPECT_EQ(uses[r.source.get()], 1) << r.name;
      }
    }
  };
  check_groups(fx, kEffectGroups);
  check_groups(tr, kTransitionGroups);

  // The uniform block each source declares is the one packed for its name.
  for (const auto& r : fx) {
    const std::string& s = *r.source;
    // The member `float progress;` marks the generic uniform block. If this text and
    // `effect_layout` disagreed, the renderer would pack bytes for one block and the shader would
    // read them as another.
    const bool generic = s.find("float progress;") != std::string::npos;
    EXPECT_EQ(generic, is_generic(r.name)) << r.name;
    EXPECT_EQ(s.find("vec4 lut[33];") != std::string::npos, effect_layout(r.name) == EffectLayout::Curve) << r.name;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. GLSL allows nothing but white space and comments before the version directive.
    EXPECT_EQ(s.rfind("#version 450 core", 0), 0u) << r.name;
  }
  // Each described row's body reads every lane its descriptor fills, and no lane of the block
  // that neither a uniform nor a starting value fills: a parameter the shader ignores, or a lane
  // read that nothing sets, is a fault of one table or the other.
  for (const auto& d : effect_descriptors()) {
    SCOPED_TRACE(std::string(d.shader));
    auto row = std::find_if(fx.begin(), fx.end(), [&](const auto& r) { return r.name == d.shader; });
    ASSERT_NE(row, fx.end());
    // Starts after the declaration of the block, so that declaring a field does not count as
    // reading it.
    const std::string body = row->source->substr(row->source->find("} uniforms;"));
    std::set<unsigned> from_uniforms, filled;
    for (const auto& u : d.uniforms)
      for (unsigned i = 0; i < (u.length ? u.length : 1u); ++i) from_uniforms.insert(u.lane + i);
    filled = from_uniforms;
    for (const auto& s : d.starts) filled.insert(s.lane);
    // A lane is four bytes, hence the division. Lanes 0 and 1 are left out of the comparison.
    for (unsigned lane = 2; lane < effect_layout_bytes(d.layout) / 4; ++lane) {
      const auto l = static_cast<std::uint8_t>(lane);
      const bool reads = source_reads_lane(body, d.layout, l);
      // The two checks are not symmetric. A lane set by a uniform must be read, but one that has
      // just a starting value may go unread; a lane that is read may be filled by either.
      if (from_uniforms.count(lane)) {
        EXPECT_TRUE(reads) << lane_field(d.layout, l) << " is filled but never read";
      }
      if (reads) {
        EXPECT_TRUE(filled.count(lane)) << lane_field(d.layout, l) << " is read but never filled";
      }
    }
  }
  std::set<std::string_view> padded;
  for (const auto* r : owners(tr))
    if (r->source->find("float _padding;") != std::string::npos) padded.insert(r->name);
  EXPECT_EQ(padded, (std::set<std::string_view>{"spin", "dip-to-color", "rotate", "ripple", "swing", "honeycomb",
                                                "3d-rotate", "dip-to-black", "dip-to-white", "roll", "twirl",
                                                "water-ripple"}));
}

TEST_F(ShaderTables, GenericEffectsReadOnlyTheirUniforms) {
  // A row missing from the list gets an empty set from the map's operator[], which is how "reads
  // none" is expressed below. A misspelt name in the list therefore shows up as a mismatch on the
  // real row.
  std::map<std::string_view, std::set<std::string>> expected;
  for (const auto& [fields, rows] : kGenericReads)
    for (auto r : rows) expected[r] = fields;
  std::size_t reading_none = 0;
  for (const auto* r : owners(effects::effect_shaders())) {
    if (!is_generic(r->name)) continue;
    auto got = fields_read(*r->source);
    EXPECT_EQ(got, expected[r->name]) << r->name;
    if (got.empty()) ++reading_none;
  }
  // There are 150 distinct generic sources, and 35 of them appear in the list of readers, which
  // leaves 115.
  EXPECT_EQ(reading_none, 115u);

  // What a row is not given changes nothing it draws.
  for (const auto& r : effects::effect_shaders()) {
    if (!is_generic(r.name)) continue;
    const auto& reads = expected[r.name];
    // Builds a set of values that must have no effect: three that no generic row reads, then those
    // belonging to fields this row does not read. Time goes with progress, so both are left out
    // for rows that read progress.
    UniformMap other = {{"u_amount", 7.0f}, {"u_seed", 2.0f}, {"u_sigma", 4.0f}};
    if (!reads.count("progress")) other.insert({{"u_progress", 0.9f}, {"u_time", 0.1f}});
    if (!reads.count("scalars.x")) other["u_intensity"] = 0.25f;
    if (!reads.count("color")) other.insert({{"u_color_r", 0.2f}, {"u_color_g", 0.5f}, {"u_color_b", 0.9f}});
    // Compared with == inside EXPECT_TRUE so that a failure prints the row's name and not two
    // whole pictures. The match must be exact, since an unread uniform cannot cause even a
    // rounding difference.
    EXPECT_TRUE(effect(r.name, {}) == effect(r.name, other)) << r.name;
    if (reads.count("progress")) {
      // The opposite check: a row listed as reading progress has to show it, so a field that is
      // read but has no influence on the picture also fails.
      EXPECT_TRUE(effect(r.name, {{"u_progress", 0.2f}}) != effect(r.name, {{"u_progress", 0.35f}})) << r.name;
    }
  }
}

TEST_F(ShaderTables, EveryEffectRowDrawsAndOwnLooksChangeThePicture) {
  std::set<const std::string*> owner_texts;
  // Collects sources, not names, so the loop below also covers the later rows that share one of
  // them.
  for (const auto* r : owners(effects::effect_shaders()))
    if (is_generic(r->name) && !kTellingGeneric.count(r->name)) owner_texts.insert(r->source.get());
  for (const auto& r : effects::effect_shaders()) {
    // Generic rows have to draw with no uniforms at all. The others have required ones, and
    // leaving those out would be an error.
    auto out = effect(r.name, is_generic(r.name) ? UniformMap{} : classic_uniforms(r.name));
    ASSERT_EQ(out.size(), a_.px.size()) << r.name;
    if (owner_texts.count(r.source.get())) {
      EXPECT_GE(max_diff(out, a_.px), 8) << r.name << " leaves the card as it is";
    }
  }
  // Of the 150 generic sources 15 are listed as described by the tables, leaving 135. A misspelt
  // name in that list would exclude nothing and raise the count.
  EXPECT_EQ(owner_texts.size(), 135u);
}

TEST_F(ShaderTables, EveryTransitionRowDrawsAndOwnLooksGoFromAToB) {
  std::set<const std::string*> own_texts;
  for (const auto* r : owners(transitions::transition_shaders()))
    if (!kTellingTransitions.count(r->name)) own_texts.insert(r->source.get());
  // 156 distinct sources less the 33 whose output the table fixes.
  EXPECT_EQ(own_texts.size(), 123u);
  for (const auto& r : transitions::transition_shaders()) {
    auto mid = transition(r.name, {{"u_progress", 0.5f}});
    ASSERT_EQ(mid.size(), a_.px.size()) << r.name;
    // Rows on a source with fixed output need only draw at the right size. This covers every row
    // of such a group: "jump-cut" shares the source of "cross-dissolve" and is skipped here, so it
    // need not look mixed at the middle.
    if (!own_texts.count(r.source.get())) continue;
    EXPECT_LE(max_diff(transition(r.name, {{"u_progress", 0.0f}}), a_.px), 2) << r.name << " at 0";
    EXPECT_LE(max_diff(transition(r.name, {{"u_progress", 1.0f}}), b_.px), 2) << r.name << " at 1";
    // Together the two checks demand a picture at 0.5 that differs from both ends by 8 or more. A
    // hard switch from A to B would match one of them and fail, even though it passes the checks
    // at 0 and 1.
    EXPECT_GE(max_diff(mid, a_.px), 8) << r.name << " is still A at 0.5";
    EXPECT_GE(max_diff(mid, b_.px), 8) << r.name << " is already B at 0.5";
  }
}

TEST_F(ShaderTables, OwnTransitionsReadOnlyWhatTheirNamesArePacked) {
  // Every uniform name the renderer's defaults table knows, at a value no default has.
  UniformMap all;
  for (const char* n : {"u_softness", "u_intensity", "u_max_zoom", "u_fade_out_frac", "u_grid_size", "u_stripe_count",
                        "u_direction", "u_blind_count", "u_angle", "u_rotations", "u_blur_amount",
                        "u_max_pixel_size", "u_amplitude", "u_frequency", "u_size", "u_grain", "u_band_count",
                        "u_color_r", "u_color_g", "u_color_b"})
    all[n] = 0.37f;
  for (const auto* r : owners(transitions::transition_shaders())) {
    if (kTellingTransitions.count(r->name)) continue;
    // Packing picks out the uniforms that the name makes use of. As every input is 0.37, a lane
    // that is still 0 shows that this name does not fill it.
    auto packed = pack_transition_uniforms(TransitionPass{std::string(r->name), all}, kCardW, kCardH);
    std::set<std::string> allowed = {"progress", "resolution"};
    // Index 4 stands for scalars.x, 5 for scalars.y and 11 for the color field. The other two
    // scalar lanes are never allowed, so a source that reads one of them fails.
    if (packed[4] != 0) allowed.insert("scalars.x");
    if (packed[5] != 0) allowed.insert("scalars.y");
    if (packed[11] != 0) allowed.insert("color");
    // The glitch source reads scalars.x, which its rows are packed with 0.
    if (r->name == "bad-signal") allowed.insert("scalars.x");
    // Checked in one direction only: a field that is packed but not read is accepted here.
    for (const auto& f : fields_read(*r->source)) EXPECT_TRUE(allowed.count(f)) << r->name << " reads " << f;
  }
}


// One sheet per table in the build directory: every row on cards of 96 x 54, effects at their
// defaults (the classic rows with the values above), transitions at progress 0.4.
TEST_F(ShaderTables, ContactSheets) {
  const std::uint32_t w = 96, h = 54;
  auto a = card_a(w, h), b = card_b(w, h);
  auto ta = texture_of(w, h, a.px), tb = texture_of(w, h, b.px);
  const auto dir = std::filesystem::path(VORNELO_BUILD_DIR) / "contact-sheets";
  // Creates missing parent directories too and does nothing if the directory is already there, so
  // repeated runs overwrite the same two sheets.
  std::filesystem::create_directories(dir);
  std::vector<Pixels> cells;
  for (const auto& r : effects::effect_shaders()) {
    auto out = run_effects(ta, {EffectPass{std::string(r.name), is_generic(r.name) ? UniformMap{} : classic_uniforms(r.name)}}, w, h);
    // Stops before the sheet is written. Cells are laid down in table order, so leaving out a
    // failed row would shift all the later ones. No picture is compared here; the sheets are for
    // looking at.
    ASSERT_TRUE(out.ok()) << r.name;
    cells.push_back(*out);
  }
  EXPECT_TRUE(write_contact_sheet((dir / "effects.png").string(), w, h, cells, 16));
  // The vector is reused, and without this the transition sheet would begin with the 267 effect
  // cells.
  cells.clear();
  for (const auto& r : transitions::transition_shaders()) {
    auto out = run_transition(ta, tb, {TransitionPass{std::string(r.name), {{"u_progress", 0.4f}}}}, w, h);
    ASSERT_TRUE(out.ok()) << r.name;
    cells.push_back(*out);
  }
  EXPECT_TRUE(write_contact_sheet((dir / "transitions.png").string(), w, h, cells, 16));
}

}  // namespace
}  // namespace compositor::testing
