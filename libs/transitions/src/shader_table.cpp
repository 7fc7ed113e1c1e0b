// The transition shader table: the row names in their fixed order, each with the source of its
// own body or of the row whose look it shares (one text, so one GL program).
#include <algorithm>
#include <map>

#include "bodies.h"
#include "compositor-records/shader_names.h"
#include "gpu/glsl_helpers.h"
#include "transitions/pipeline.h"

namespace transitions {

namespace detail {

// Each pair reads row, then owner: "fade" has no body here and draws with the one named
// "cross-dissolve". No owner in the list is itself a shared row, so finding the source takes a
// single step; keep it so when adding pairs. A body that reads only progress, such as blinds-h,
// gives the same picture for every row that shares it.
constexpr Shared kShared[] = {
    {"dissolve", "cross-dissolve"}, {"fade", "cross-dissolve"}, {"jump-cut", "cross-dissolve"},
    {"match-cut", "cross-dissolve"}, {"photo-transition", "cross-dissolve"},
    {"close-door", "barn-door"}, {"open-door", "barn-door"},
    {"split-horizontal", "split"}, {"split-screen", "split"},
    {"blinds-v", "blinds-h"}, {"color-wipe", "blinds-h"}, {"diagonal-wipe", "blinds-h"}, {"door-open", "blinds-h"},
    {"shutter", "blinds-h"}, {"velocity-wipe", "blinds-h"},
    {"card-flip", "3d-cube"}, {"cube-spin", "3d-cube"}, {"page-flip", "3d-cube"},
    {"camera-shake", "bad-signal"}, {"digital-glitch", "bad-signal"}, {"flicker", "bad-signal"},
    {"glitch-wipe", "bad-signal"}, {"liquid", "bad-signal"}, {"mosaic", "bad-signal"},
    {"pixel-dissolve", "bad-signal"}, {"pixel-scan", "bad-signal"}, {"prism", "bad-signal"},
    {"rgb-glitch", "bad-signal"}, {"rgb-split-trans", "bad-signal"}, {"scanline-trans", "bad-signal"},
    {"vhs-glitch", "bad-signal"}, {"warp", "bad-signal"}, {"wave", "bad-signal"},
    {"snap-zoom", "beat-sync-dissolve"}, {"strobe", "beat-sync-dissolve"}, {"tiktok-snap", "beat-sync-dissolve"},
    {"flash-black", "black-fade"},
    {"cross-blur", "blur-transition"}, {"defocus", "blur-transition"}, {"dream-blur", "blur-transition"},
    {"fluid", "blur-transition"}, {"fog", "blur-transition"}, {"gaussian-blur-trans", "blur-transition"},
    {"motion-blur-trans", "blur-transition"}, {"radial-blur-trans", "blur-transition"},
    {"zoom-blur-trans", "blur-transition"},
    {"fast-zoom", "bounce-in"}, {"pull-in", "bounce-in"}, {"pull-out", "bounce-in"}, {"squeeze", "bounce-in"},
    {"zoom-blur", "bounce-in"},
    {"linear-mask", "brush-reveal"}, {"mirror-mask", "brush-reveal"}, {"reveal", "brush-reveal"},
    {"flip-h", "camera-pan"}, {"flip-v", "camera-pan"}, {"push-diagonal", "camera-pan"},
    {"slide-diagonal", "camera-pan"}, {"stretch", "camera-pan"}, {"swipe-down", "camera-pan"},
    {"swipe-left", "camera-pan"}, {"swipe-right", "camera-pan"}, {"swipe-up", "camera-pan"},
    {"whip-down", "camera-pan"}, {"whip-left", "camera-pan"}, {"whip-right", "camera-pan"},
    {"whip-up", "camera-pan"},
    {"heart-iris", "circle-mask"}, {"hex-wipe", "circle-mask"}, {"ink-spread", "circle-mask"},
    {"star-wipe", "circle-mask"}, {"vignette-trans", "circle-mask"},
    {"kaleido-trans", "elastic"}, {"roll-left", "elastic"}, {"roll-right", "elastic"}, {"spin-blur", "elastic"},
    {"fade-out", "fade-in"},
    {"white-fade", "flash-white"}, {"white-flash", "flash-white"},
    {"sparkle", "snow-overlay"},
    {"split-vertical", "center-split"},
    {"clouds", "cloud"}, {"mist", "cloud"}, {"smoke-overlay", "cloud"},
    {"whip-pan", "fast-motion-transition"},
    {"line-overlay", "film-overlay"}, {"shape-overlay", "film-overlay"},
    {"tiktok-transition", "music-sync"},
    {"texture-overlay", "paper-overlay"},
    {"spark-overlay", "particle-overlay"},
    {"social-media-transition", "reels-transition"},
    {"smooth-reveal", "seamless-cut"},
    {"zoom-spin", "zoom-slide"},
};

// Joins the two body arrays, which live in separate files, on the first call. The local static is
// built once even when threads race to it, and the vector is never changed afterwards, so the
// returned span stays valid until the program shuts down.
std::span<const Body> transition_bodies() {
  static const std::vector<Body> all = [] {
    std::vector<Body> v(kTellingBodies, kTellingBodies + kTellingCount);
    // These go in second, which matters only for a name present in both arrays: build_rows assigns
    // by name, so the later entry would replace the earlier one.
    v.insert(v.end(), kOwnBodies, kOwnBodies + kOwnCount);
    return v;
  }();
  return all;
}

// The span views the constant array itself, so nothing is copied and it can be kept for the whole
// run.
std::span<const Shared> shared_transition_rows() { return kShared; }

// Decides whether a body's uniform block names the float after progress. It is asked with the name
// of a body, never a shared row: "roll-left" draws with "elastic", so its text is the one built
// for "elastic", and the entry "roll" has no bearing on it. The match is exact. The answer changes
// the shader text only, not where the uniforms lie.
bool declares_padding(std::string_view owner) {
  static constexpr std::string_view kPadded[] = {"spin",      "dip-to-color", "rotate",       "ripple",
                                                 "swing",     "honeycomb",    "3d-rotate",    "dip-to-black",
                                                 "dip-to-white", "roll",      "twirl",        "water-ripple"};
  return std::find(std::begin(kPadded), std::end(kPadded), owner) != std::end(kPadded);
}

}  // namespace detail

// Joins the header, the two samplers, the uniform block and the body, in that order, since GLSL
// needs a name declared before it is used. The body is appended as it stands, so the helper
// functions it calls must already be part of it, as build_rows arranges.
std::string transition_fragment_source(std::string_view body, bool padding) {
  std::string s = gpu::kFragmentHeader;
  // The sampler and the uniform block can both use binding 0 because GL numbers texture units and
  // uniform buffers separately. The names texture_a, texture_b and uniforms are used directly by
  // the prelude and the bodies, so renaming one here breaks them.
  s += R"(layout(binding = 0) uniform sampler2D texture_a;
layout(binding = 1) uniform sampler2D texture_b;
layout(std140, binding = 0) uniform TransitionUniforms {
  vec2 resolution;
  float progress;
)";
  // Without the named float, std140 aligns scalars to byte 16 all the same.
  if (padding) s += "  float _padding;\n";
  // Under std140 resolution takes bytes 0 to 7, progress 8 to 11, scalars 16 to 31 and color 32 to
  // 47. Bytes 12 to 15 are either _padding or an unnamed gap, so the block is 48 bytes both ways
  // and one packed layout serves every row.
  s += R"(  vec4 scalars;
  vec4 color;
} uniforms;
)";
  s += body;
  return s;
}

namespace {

// Makes the full text of each body once, records which body each shared row borrows, and hands
// both maps to assemble_rows with the fixed list of names, which sets the order of the table.
std::vector<ShaderRow> build_rows() {
  // The keys are views of the names in the body arrays, which outlive this map. Shared pointers
  // let several rows hold one text, so dissolve, fade and jump-cut need no copies of the
  // cross-dissolve source.
  std::map<std::string_view, std::shared_ptr<const std::string>> own;
  // The helpers must come before the prelude, because the prelude calls rotate_about and luma
  // without defining them, and the body comes last because it uses both. Padding is decided by the
  // body's own name, so the rows that share it take the same declaration.
  for (const auto& b : detail::transition_bodies())
    own[b.name] = std::make_shared<const std::string>(
        transition_fragment_source(std::string(gpu::kGlslHelpers) + detail::kPrelude + b.text, detail::declares_padding(b.name)));
  std::map<std::string_view, std::string_view> owner;
  // The map runs from row to owner, since many rows may name one owner. A row listed twice would
  // keep its last owner.
  for (const auto& s : detail::shared_transition_rows()) owner[s.row] = s.owner;

  return gpu::assemble_rows(compositor::kTransitionShaderNames, own, owner);
}

}  // namespace

// The first call builds the table and later calls return the same vector, so references and
// pointers into it stay valid while the program runs. The build is done once even if several
// threads arrive together.
const std::vector<ShaderRow>& transition_shaders() {
  static const std::vector<ShaderRow> rows = build_rows();
  return rows;
}

}  // namespace transitions
