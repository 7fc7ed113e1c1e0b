/*
 * Turns export settings into JSON and back. Reading is table driven: each row of kFields ties a
 * JSON key to a presence policy and a setter for one member, and json::read_record works through
 * the table. Writing is spelled out by hand in the same key order, so a new setting needs both a
 * row in the table and a line in write_export_config. The word arrays serve both directions.
 */
#include "export-pipeline/export_config.h"

#include <array>
#include <string_view>

#include "fields.h"

namespace export_pipeline {
using namespace detail;

namespace {
// A word's position is its enum's numeric value, so each of these four arrays must keep the order
// of its enum. For the format with value 2, to_text picks kFormats[2] and gives "gif"; moving that
// word would change what the value means.
constexpr std::array<std::string_view, 5> kFormats = {"mp4", "webm", "gif", "m4a", "mov"};
constexpr std::array<std::string_view, 4> kQualities = {"low", "medium", "high", "very_high"};
constexpr std::array<std::string_view, 3> kHdr = {"none", "hlg", "hdr10"};
constexpr std::array<std::string_view, 3> kRate = {"quality", "bitrate", "crf"};

template <class E, std::size_t N>
E word(Node n, Ctx c, const std::array<std::string_view, N>& words) {
  return static_cast<E>(json::read_word(n, c, words));
}

using EC = ExportConfig;
constexpr Field<FrameRate> kFpsFields[] = {
    {"numerator", P::Required, U32<&FrameRate::numerator>},
    {"denominator", P::Required, U32<&FrameRate::denominator>},
};
constexpr json::Record<FrameRate> kFps{"FrameRate", kFpsFields};

constexpr Field<EC> kFields[] = {
    {"width", P::Required, U32<&EC::width>},
    {"height", P::Required, U32<&EC::height>},
    {"fps", P::Required, [](EC& r, Node n, Ctx c) { r.fps = read_frame_rate(n, c); }},
    {"format", P::Required,
     [](EC& r, Node n, Ctx c) { r.format = word<ExportFormat>(n, c, kFormats); }},
    {"quality", P::Required,
     [](EC& r, Node n, Ctx c) { r.quality = word<ExportQuality>(n, c, kQualities); }},
    {"videoCodec", P::Nullable, S<&EC::videoCodec>},
    {"exportWithAudio", P::Defaulted, B<&EC::exportWithAudio>},
    {"audioWavPath", P::Nullable, S<&EC::audioWavPath>},
    {"hdr", P::Defaulted, [](EC& r, Node n, Ctx c) { r.hdr = word<HdrMode>(n, c, kHdr); }},
    {"masterDisplay", P::Nullable, S<&EC::masterDisplay>},
    {"maxCll", P::Nullable, U32<&EC::maxCll>},
    {"maxFall", P::Nullable, U32<&EC::maxFall>},
    {"alpha", P::Defaulted, B<&EC::alpha>},
    {"rateControl", P::Defaulted,
     [](EC& r, Node n, Ctx c) { r.rateControl = word<RateControl>(n, c, kRate); }},
    {"bitrateKbps", P::Nullable, U32<&EC::bitrateKbps>},
    {"crf", P::Nullable, U32<&EC::crf>},
    {"maxrateKbps", P::Nullable, U32<&EC::maxrateKbps>},
    {"bufsizeKbps", P::Nullable, U32<&EC::bufsizeKbps>},
};
constexpr json::Record<EC> kConfig{"ExportConfig", kFields};

void opt_u32(json::Writer& w, std::string_view k, const std::optional<std::uint32_t>& v) {
  w.null_if_none(k, v, [](json::Writer& w, std::uint32_t x) { w.u64(x); });
}
}  // namespace

// data() is NUL-terminated here because each view covers a whole string literal; a view of part of
// a string would run on past its end. The index is not checked, so the enum must hold a declared
// value.
const char* to_text(ExportFormat f) { return kFormats[static_cast<std::size_t>(f)].data(); }
const char* to_text(ExportQuality q) { return kQualities[static_cast<std::size_t>(q)].data(); }
const char* to_text(HdrMode h) { return kHdr[static_cast<std::size_t>(h)].data(); }
const char* to_text(RateControl r) { return kRate[static_cast<std::size_t>(r)].data(); }

// The fps row of kFields calls this too, so a frame rate read alone and one inside a config obey
// the same rules.
FrameRate read_frame_rate(Node n, Ctx c) { return json::read_record(n, c, kFps); }
ExportConfig read_export_config(Node n, Ctx c) { return json::read_record(n, c, kConfig); }

void write_export_config(json::Writer& w, const ExportConfig& e) {
  w.open_object();
  w.key("width").u64(e.width);
  w.key("height").u64(e.height);
  // The rate stays a pair of integers, so 30000/1001 comes back exactly instead of as a rounded
  // 29.97.
  w.key("fps").open_object();
  w.key("numerator").u64(e.fps.numerator);
  w.key("denominator").u64(e.fps.denominator);
  w.close_object();
  w.key("format").str(to_text(e.format));
  w.key("quality").str(to_text(e.quality));
  opt_str(w, "videoCodec", e.videoCodec);
  w.key("exportWithAudio").boolean(e.exportWithAudio);
  opt_str(w, "audioWavPath", e.audioWavPath);
  w.key("hdr").str(to_text(e.hdr));
  opt_str(w, "masterDisplay", e.masterDisplay);
  opt_u32(w, "maxCll", e.maxCll);
  opt_u32(w, "maxFall", e.maxFall);
  w.key("alpha").boolean(e.alpha);
  w.key("rateControl").str(to_text(e.rateControl));
  opt_u32(w, "bitrateKbps", e.bitrateKbps);
  opt_u32(w, "crf", e.crf);
  opt_u32(w, "maxrateKbps", e.maxrateKbps);
  opt_u32(w, "bufsizeKbps", e.bufsizeKbps);
  w.close_object();
}

}  // namespace export_pipeline
