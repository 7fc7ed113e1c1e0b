#include "audio-mix/mix_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace audio_mix {

namespace {
constexpr double kTicks = 1e6;

std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}
}  // namespace

double gain_at(const std::vector<GainPoint>& gain, std::int64_t t) {
  if (gain.empty()) return 1;
  if (t <= gain.front().at) return gain.front().gain;
  if (t >= gain.back().at) return gain.back().gain;
  auto hi = std::upper_bound(gain.begin(), gain.end(), t, [](std::int64_t x, const GainPoint& p) { return x < p.at; });
  auto lo = hi - 1;
  const double u = static_cast<double>(t - lo->at) / static_cast<double>(hi->at - lo->at);
  return lo->gain + (hi->gain - lo->gain) * u;
}

std::int64_t ticks_to_samples(std::int64_t ticks) {
  return static_cast<std::int64_t>(std::llround(static_cast<double>(ticks) * kMixSampleRate / kTicks));
}

std::string gain_filter(const std::vector<GainPoint>& gain, std::int64_t start, std::int64_t end) {
  // The points that shape [start, end): the values at both ends and every point inside.
  std::vector<GainPoint> pts{{start, gain_at(gain, start)}};
  for (const GainPoint& p : gain)
    if (p.at > start && p.at < end) pts.push_back(p);
  pts.push_back({end, gain_at(gain, end)});
  bool flat = true;
  for (const GainPoint& p : pts) flat = flat && std::fabs(p.gain - pts.front().gain) < 1e-9;
  if (flat) return std::fabs(pts.front().gain - 1) < 1e-9 ? "" : "volume=" + num(pts.front().gain);
  // Nested from the last segment outwards: if(lt(t,b1), seg1, if(lt(t,b2), seg2, ... last)).
  std::string expr = num(pts.back().gain);
  for (std::size_t i = pts.size() - 1; i-- > 0;) {
    const double a = static_cast<double>(pts[i].at - start) / kTicks;
    const double b = static_cast<double>(pts[i + 1].at - start) / kTicks;
    if (b <= a) continue;
    const std::string seg = num(pts[i].gain) + "+(" + num(pts[i + 1].gain - pts[i].gain) + ")*(t-" + num(a) +
                            ")/" + num(b - a);
    expr = "if(lt(t," + num(b) + ")," + seg + "," + expr + ")";
  }
  return "volume=volume='" + expr + "':eval=frame";
}

std::string rate_filter(double rate, bool keep_pitch) {
  const double r = std::fabs(rate);
  if (!(r > 0) || std::fabs(r - 1) < 1e-9) return "";
  if (!keep_pitch)
    return "asetrate=" + std::to_string(std::llround(kMixSampleRate * r)) + ",aresample=" +
           std::to_string(kMixSampleRate);
  // One time-stretch takes factors from 0.5 up; slower speeds are a chain of halvings.
  std::string out;
  double left = r;
  while (left < 0.5) {
    out += "atempo=0.5,";
    left /= 0.5;
  }
  return out + "atempo=" + num(left);
}

std::optional<PieceSpan> piece_span(const MixPiece& p, std::int64_t total_samples) {
  const std::int64_t at = ticks_to_samples(p.start);
  const std::int64_t samples = std::min(ticks_to_samples(p.end), total_samples) - at;
  if (samples <= 0 || p.rate == 0 || at < 0) return std::nullopt;
  const double span = std::fabs(p.rate) * static_cast<double>(p.end - p.start);
  double from = p.rate < 0 ? p.source_start - span : p.source_start;
  double len = span;
  if (from < 0) {
    len += from;
    from = 0;
  }
  if (len <= 0) return std::nullopt;
  return PieceSpan{at, samples, from / kTicks, len / kTicks};
}

std::string pan_filter(double pan) {
  if (std::isnan(pan)) return "";
  pan = std::clamp(pan, -1.0, 1.0);
  if (std::fabs(pan) < 1e-9) return "";
  const double angle = (pan + 1) * M_PI / 4;
  // At the hard ends the far side is exactly silent, not a rounding error's whisper.
  auto side = [](double g) { return std::fabs(g) < 1e-12 ? 0.0 : g; };
  return "pan=stereo|c0=" + num(side(std::sqrt(2.0) * std::cos(angle))) + "*c0|c1=" +
         num(side(std::sqrt(2.0) * std::sin(angle))) + "*c1";
}

std::string piece_shaping(const MixPiece& p, bool keep_pitch, bool mono, std::string_view effects, double pan) {
  std::string chain = mono ? "pan=stereo|c0=c0|c1=c0," : "";
  chain += "aformat=sample_fmts=fltp:channel_layouts=stereo,aresample=" + std::to_string(kMixSampleRate);
  // A reversed piece that starts before the file's beginning lost its head in piece_span: the
  // backward play then ends early, not late.
  if (p.rate < 0) chain += ",areverse";
  if (std::string r = rate_filter(p.rate, keep_pitch); !r.empty()) chain += "," + r;
  if (!effects.empty()) (chain += ",") += effects;
  if (std::string pf = pan_filter(pan); !pf.empty()) {
    // The effects may leave another layout; the pan reads the two sides of a stereo sound.
    if (!effects.empty()) chain += ",aformat=channel_layouts=stereo";
    (chain += ",") += pf;
  }
  return chain;
}

std::string down_mix_filters(int channels) { return channels > 2 ? "aresample=rematrix_maxval=1," : ""; }

MixGraph build_mix_graph(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts) {
  MixGraph g;
  g.total_samples = ticks_to_samples(std::max<std::int64_t>(plan.duration, 0));
  // Every piece shaped to its exact length, then laid end to end with silence between them on
  // as few lanes as keep them apart: the mix adds a handful of lanes, not every piece.
  struct Shaped {
    std::int64_t at = 0, samples = 0;
    std::string label;
  };
  std::vector<Shaped> shaped;
  for (const MixVoice& v : plan.voices) {
    auto f = facts.find(v.path);
    const bool mono = f != facts.end() && f->second.channels == 1;
    const int channels = f != facts.end() ? f->second.channels : 0;
    const double lead = f != facts.end() ? static_cast<double>(f->second.sound_lead) / kTicks : 0;
    for (const MixPiece& p : v.pieces) {
      const std::optional<PieceSpan> span = piece_span(p, g.total_samples);
      if (!span) continue;
      const std::int64_t at = span->at, samples = span->samples;
      const std::size_t index = shaped.size();
      g.input_args.insert(g.input_args.end(), {"-protocol_whitelist", "file", "-ss", num(span->from), "-t", num(span->len), "-i", "file:" + v.path});
      std::string chain = "[" + std::to_string(index) + ":a]";
      // A sound that starts inside the stretch is preceded by silence, as it sounds in the file.
      if (lead > span->from) chain += "adelay=delays=" + num((lead - span->from) * 1000) + ":all=1,";
      // Played backwards, a stretch that outlasts the file's sound begins with the silence after it.
      if (p.rate < 0) chain += "apad=whole_dur=" + num(span->len) + ",";
      chain += down_mix_filters(channels) + piece_shaping(p, v.keep_pitch, mono, v.effects, v.pan);
      chain += ",atrim=end_sample=" + std::to_string(samples) + ",asetpts=N/SR/TB";
      if (std::string gf = gain_filter(v.gain, p.start, p.end); !gf.empty()) chain += "," + gf;
      // Exactly its length, short source or not, so the lane after it stays in time.
      const std::string n = std::to_string(samples);
      chain += ",apad=whole_len=" + n + ",atrim=end_sample=" + n + ",aformat=sample_fmts=fltp:channel_layouts=stereo";
      const std::string label = "p" + std::to_string(index);
      g.filter += chain + "[" + label + "];\n";
      shaped.push_back({at, samples, label});
    }
  }
  std::stable_sort(shaped.begin(), shaped.end(), [](const Shaped& a, const Shaped& b) { return a.at < b.at; });
  struct Lane {
    std::int64_t end = 0;
    std::vector<std::string> parts;
  };
  std::vector<Lane> lanes;
  std::size_t gaps = 0;
  auto silence = [&](std::int64_t n) {
    const std::string label = "g" + std::to_string(gaps++);
    g.filter += "anullsrc=r=" + std::to_string(kMixSampleRate) + ":cl=stereo,atrim=end_sample=" + std::to_string(n) +
                ",aformat=sample_fmts=fltp:channel_layouts=stereo[" + label + "];\n";
    return label;
  };
  for (const Shaped& s : shaped) {
    Lane* lane = nullptr;
    for (Lane& l : lanes)
      if (l.end <= s.at) {
        lane = &l;
        break;
      }
    if (!lane) lane = &lanes.emplace_back();
    if (s.at > lane->end) lane->parts.push_back(silence(s.at - lane->end));
    lane->parts.push_back(s.label);
    lane->end = s.at + s.samples;
  }
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const Lane& l = lanes[i];
    if (l.parts.size() == 1) {
      labels.push_back(l.parts[0]);
      continue;
    }
    for (const std::string& part : l.parts) g.filter += "[" + part + "]";
    const std::string label = "l" + std::to_string(i);
    g.filter += "concat=n=" + std::to_string(l.parts.size()) + ":v=0:a=1[" + label + "];\n";
    labels.push_back(label);
  }
  const std::string total = std::to_string(g.total_samples);
  // The limiter comes last before the length is fixed: whatever the lanes and the master add up
  // to, the samples stay under full scale instead of clipping in the 16-bit file. Its own
  // level-raising is off (quiet mixes stay as planned) and its look-ahead delay is taken back
  // out, so the sound stays on the picture's time.
  std::string tail = std::string(kLimiterFilter) + ",apad=whole_len=" + total + ",atrim=end_sample=" + total;
  if (std::fabs(plan.master - 1) > 1e-9) tail = "volume=" + num(plan.master) + "," + tail;
  if (labels.empty()) {
    g.filter += "anullsrc=r=" + std::to_string(kMixSampleRate) + ":cl=stereo," + tail + "[mix]";
    return g;
  }
  for (const std::string& l : labels) g.filter += "[" + l + "]";
  if (labels.size() == 1) {
    g.filter += tail + "[mix]";
  } else {
    g.filter += "amix=inputs=" + std::to_string(labels.size()) +
                ":normalize=0:duration=longest:dropout_transition=0," + tail + "[mix]";
  }
  return g;
}

std::vector<std::string> mix_command_args(const MixGraph& graph, const std::string& script_path,
                                          const std::string& output) {
  std::vector<std::string> a{"-nostdin", "-hide_banner", "-v", "error", "-y"};
  a.insert(a.end(), graph.input_args.begin(), graph.input_args.end());
  a.insert(a.end(), {"-filter_complex_script", script_path, "-map", "[mix]", "-c:a", "pcm_s16le", "-ar",
                     std::to_string(kMixSampleRate), "-ac", std::to_string(kMixChannels), "-f", "wav", output});
  return a;
}

}  // namespace audio_mix
