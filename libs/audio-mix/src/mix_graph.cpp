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
std::string secs(double ticks) { return num(ticks / kTicks); }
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
  return "asetnsamples=n=480,volume=volume='" + expr + "':eval=frame";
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

MixGraph build_mix_graph(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts) {
  MixGraph g;
  g.total_samples = ticks_to_samples(std::max<std::int64_t>(plan.duration, 0));
  std::vector<std::string> labels;
  for (const MixVoice& v : plan.voices) {
    auto f = facts.find(v.path);
    const bool mono = f != facts.end() && f->second.channels == 1;
    for (const MixPiece& p : v.pieces) {
      const std::int64_t samples = ticks_to_samples(p.end) - ticks_to_samples(p.start);
      if (samples <= 0 || p.rate == 0) continue;
      const double span = std::fabs(p.rate) * static_cast<double>(p.end - p.start);
      double from = p.rate < 0 ? p.source_start - span : p.source_start;
      double len = span;
      if (from < 0) {
        len += from;
        from = 0;
      }
      if (len <= 0) continue;
      const std::size_t index = labels.size();
      g.input_args.insert(g.input_args.end(), {"-ss", secs(from), "-t", secs(len), "-i", v.path});
      std::string chain = "[" + std::to_string(index) + ":a]";
      chain += mono ? "pan=stereo|c0=c0|c1=c0," : "";
      chain += "aformat=sample_fmts=fltp:channel_layouts=stereo,aresample=" + std::to_string(kMixSampleRate);
      // A reversed piece that starts before the file's beginning lost its head above: the
      // backward play then ends early, not late.
      if (p.rate < 0) chain += ",areverse";
      if (std::string r = rate_filter(p.rate, v.keep_pitch); !r.empty()) chain += "," + r;
      chain += ",atrim=end_sample=" + std::to_string(samples) + ",asetpts=N/SR/TB";
      if (std::string gf = gain_filter(v.gain, p.start, p.end); !gf.empty()) chain += "," + gf;
      const std::int64_t delay = ticks_to_samples(p.start);
      if (delay > 0) chain += ",adelay=delays=" + std::to_string(delay) + "S:all=1";
      const std::string label = "p" + std::to_string(index);
      g.filter += chain + "[" + label + "];\n";
      labels.push_back(label);
    }
  }
  const std::string total = std::to_string(g.total_samples);
  std::string tail = "apad=whole_len=" + total + ",atrim=end_sample=" + total;
  if (std::fabs(plan.master - 1) > 1e-9) tail = "volume=" + num(plan.master) + "," + tail;
  if (labels.empty()) {
    g.filter += "anullsrc=r=" + std::to_string(kMixSampleRate) + ":cl=stereo," + tail + "[mix]";
    return g;
  }
  for (const std::string& l : labels) g.filter += "[" + l + "]";
  if (labels.size() == 1) {
    g.filter += "anull," + tail + "[mix]";
  } else {
    g.filter += "amix=inputs=" + std::to_string(labels.size()) + ":normalize=0:duration=longest:dropout_transition=0," +
                tail + "[mix]";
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
