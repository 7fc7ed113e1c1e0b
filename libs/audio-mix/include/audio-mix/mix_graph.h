#pragma once
// The plan as one ffmpeg run: an input per piece (seeked by the demuxer, so a late stretch of a
// long file costs no decoding of what comes before it) and one filter graph that shapes each
// piece to its exact length, lays the pieces end to end with silence between them on as few
// lanes as keep them apart, and adds the lanes. Pure: the caller runs it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio-mix/mix_plan.h"

namespace audio_mix {

// How many source ticks one reversed piece may hold: the reversal keeps a piece whole in
// memory, so the planner cuts longer backward stretches into pieces of at most this.
inline constexpr std::int64_t kMaxReversedSpan = 10'000'000;

// The mix's ceiling, a little under full scale so that the conversion to 16 bits never meets a
// sample past it.
inline constexpr const char* kLimiterFilter = "alimiter=limit=0.98:attack=5:release=50:level=0:latency=1";

struct MixGraph {
  std::vector<std::string> input_args;  // "-ss", "-t", "-i" per piece, in input order
  std::string filter;                   // the -filter_complex text; its output is [mix]
  std::int64_t total_samples = 0;       // the output's length at 48 kHz
};

// Samples at 48 kHz in `ticks` (nearest).
std::int64_t ticks_to_samples(std::int64_t ticks);

// The filter of a gain envelope over a piece: "" when it is 1 throughout, a constant volume
// when flat, else an expression in the piece's own time, evaluated once per decoded frame
// (about 21 ms at 48 kHz: finer steps cost more than the ramps gain from them).
std::string gain_filter(const std::vector<GainPoint>& gain, std::int64_t start, std::int64_t end);

// The speed change of a piece at |rate|: resampling (pitch follows) or time-stretch chains.
std::string rate_filter(double rate, bool keep_pitch);

// The filter that places a stereo sound at `pan` (-1 hard left, 1 hard right): equal power, so
// a sound moved to one side is as loud as it was in the middle (each side's gain is
// sqrt(2)·cos or sin of (pan + 1)·pi/4, both 1 at the centre). "" at the centre.
std::string pan_filter(double pan);

// Where a piece lands and what of its file it reads: `samples` output samples from sample `at`
// on, shaped from `len` seconds of the source from `from` on (a reversed piece's lower end). None
// for a piece that sounds nothing (no length, no speed, or wholly before the file's start).
struct PieceSpan {
  std::int64_t at = 0, samples = 0;
  double from = 0, len = 0;
};
std::optional<PieceSpan> piece_span(const MixPiece& piece, std::int64_t total_samples);

// The filters that turn a piece's source stretch into 48 kHz stereo at its speed: a mono file on
// both sides, resampled, reversed when it plays backwards, its speed change, the element's own
// sound effects, then its pan.
std::string piece_shaping(const MixPiece& piece, bool keep_pitch, bool mono, std::string_view effects = {},
                          double pan = 0);

// The filters that fold a file of more than two channels into stereo first, by the resampler's
// standard matrix scaled so that no side can exceed full scale (what the ffmpeg program gives a
// 16-bit output); "" for mono and stereo files, which keep their sound untouched.
std::string down_mix_filters(int channels);

MixGraph build_mix_graph(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts);

// The whole argument list after the program name, writing a 16-bit WAV to `output`; the graph
// is read from `script_path`, which holds `graph.filter`.
std::vector<std::string> mix_command_args(const MixGraph& graph, const std::string& script_path,
                                          const std::string& output);

}  // namespace audio_mix
