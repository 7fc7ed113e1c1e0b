/*
 * Turns effect names and intensities into ffmpeg audio filter text. One catalogue, built on first
 * use, pairs each name with a function from an intensity to its filter; the name list and the
 * lookup both read it, so they cannot disagree. A chain passes its entries one at a time through
 * the lookup, which brings the intensity into range before the function sees it, and joins the
 * results with commas. Effect names are only compared, never copied into the text.
 */
#include "element-params/audio_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace element_params {
namespace {

// Four significant digits, trailing zeros dropped: 600 gives "600" and 0.0316228 gives "0.03162".
// A value of 10000 or more would come out in exponent form.
std::string n(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// Between a and b at k.
double at(double a, double b, double k) { return a + (b - a) * k; }

struct AudioEffect {
  std::string_view name;
  std::function<std::string(double)> filter;  // of an intensity in 0..1
};

// Each effect as a person's editor means it; the intensity moves it from barely there to strong.
const std::vector<AudioEffect>& catalogue() {
  static const std::vector<AudioEffect> effects = {
      {"echo", [](double k) { return "aecho=0.8:0.88:" + n(at(150, 600, k)) + ":" + n(at(0.2, 0.6, k)); }},
      {"reverb", [](double k) {
         // The first echo's decay, from which the other three fall off: at k = 1 the four are 0.5,
         // 0.4, 0.3 and 0.2. aecho needs one decay for each delay.
         const double d = at(0.15, 0.5, k);
         return "aecho=0.8:0.9:40|75|110|160:" + n(d) + "|" + n(d * 0.8) + "|" + n(d * 0.6) + "|" + n(d * 0.4);
       }},
      {"delay", [](double k) { return "aecho=1:" + n(at(0.4, 0.9, k)) + ":" + n(at(250, 800, k)) + ":0.5"; }},
      {"eq", [](double k) { return "equalizer=f=3000:t=q:w=1:g=" + n(at(1, 9, k)); }},
      {"compressor", [](double k) {
         // The threshold is written as a linear amplitude, so the decibels go through 10^(dB/20):
         // k = 0.5 gives -20 dB, written as 0.1.
         return "acompressor=threshold=" + n(std::pow(10, at(-10, -30, k) / 20)) + ":ratio=" + n(at(2, 8, k)) +
                ":attack=5:release=80";
       }},
      {"noise-reduction", [](double k) { return "afftdn=nr=" + n(at(6, 30, k)) + ":nf=-50"; }},
      {"deesser", [](double k) { return "deesser=i=" + n(k); }},
      {"limiter", [](double k) { return "alimiter=limit=" + n(at(0.9, 0.3, k)) + ":level=0"; }},
      {"gate", [](double k) { return "agate=threshold=" + n(at(0.01, 0.12, k)) + ":ratio=4"; }},
      {"expander", [](double k) { return "agate=threshold=" + n(at(0.02, 0.1, k)) + ":ratio=" + n(at(1.5, 4, k)); }},
      {"chorus", [](double k) { return "chorus=0.7:0.9:55:" + n(at(0.2, 0.6, k)) + ":0.25:2"; }},
      {"flanger", [](double k) { return "flanger=depth=" + n(at(1, 8, k)); }},
      {"phaser", [](double k) { return "aphaser=decay=" + n(at(0.2, 0.7, k)); }},
      {"tremolo", [](double k) { return "tremolo=f=6:d=" + n(at(0.1, 0.9, k)); }},
      {"vibrato", [](double k) { return "vibrato=f=6:d=" + n(at(0.1, 0.9, k)); }},
      // Driven into a soft clipper: the harder, the more it is bent.
      {"distortion", [](double k) { return "volume=" + n(at(1.5, 8, k)) + ",asoftclip=type=tanh"; }},
      {"bitcrusher", [](double k) { return "acrusher=bits=" + n(at(12, 3, k)) + ":mode=lin:aa=1"; }},
      {"lofi", [](double k) { return "lowpass=f=" + n(at(7000, 2500, k)) + ",acrusher=bits=" + n(at(12, 6, k)) + ":mode=log"; }},
      {"dehum", [](double k) {
         const std::string w = n(at(1, 6, k));
         return "bandreject=f=50:w=" + w + ",bandreject=f=60:w=" + w + ",bandreject=f=100:w=" + w + ",bandreject=f=120:w=" + w;
       }},
      {"stereo-widen", [](double k) { return "extrastereo=m=" + n(at(1.2, 3, k)); }},
      {"phase-invert", [](double) { return std::string("aeval=-val(0)|-val(1):c=same"); }},
      {"normalize", [](double k) { return "dynaudnorm=p=" + n(at(0.5, 0.95, k)) + ":m=" + n(at(5, 20, k)); }},
      {"enhance", [](double k) { return "highpass=f=80,afftdn=nr=" + n(at(4, 12, k)) + ",dynaudnorm=p=0.9"; }},
  };
  return effects;
}

}  // namespace

const std::vector<std::string_view>& audio_effect_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& e : catalogue()) out.push_back(e.name);
    return out;
  }();
  return names;
}

std::optional<std::string> audio_effect_filter(std::string_view effect, double intensity) {
  // The finiteness test is needed because clamp would let a NaN through. Infinities become 0.5
  // too, not 0 or 1.
  const double k = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.5;
  for (const auto& e : catalogue())
    if (e.name == effect) return e.filter(k);
  return std::nullopt;
}

std::string audio_effects_chain(const json::Value& list) {
  std::string out;
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    auto effect = item.find("effect");
    if (effect == item.end() || !effect->is_string()) continue;
    auto level = item.find("intensity");
    // A missing or non-numeric intensity keeps the entry at 0.5, whereas a missing or unknown name
    // drops it.
    const double k = level != item.end() && level->is_number() ? level->get<double>() : 0.5;
    auto f = audio_effect_filter(effect->get_ref<const std::string&>(), k);
    if (!f) continue;
    // The comma depends on the text so far, not on the entry's index, so skipped entries leave no
    // empty filter. A repeated effect is added again.
    out += (out.empty() ? "" : ",") + *f;
  }
  return out;
}

}  // namespace element_params
