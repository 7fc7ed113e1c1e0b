/*
 * Turns a voice-changer request into an ffmpeg filter chain and the arguments around it. A preset
 * name takes precedence over custom values; most presets are parameter sets that go through the
 * same chain builder as custom ones, while two are fixed strings. The output name is derived from
 * the input path by text alone, without asking the file system.
 */
#include "audio-ml/voice_changer.h"

#include <cmath>

#include "audio-ml/decimals.h"
#include "base/text.h"
#include "json/fields.h"
#include "json/read.h"

namespace audio_ml {
namespace {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using R = VoiceChangerRequest;

// The array form follows this order, as every argument record's does.
constexpr Field<R> kRequestFields[] = {
    {"pitchSemitones", P::Optional, [](R& r, Node n, Ctx c) { r.pitchSemitones = json::read_f32(n, c); }},
    {"formant", P::Optional, [](R& r, Node n, Ctx c) { r.formant = json::read_f32(n, c); }},
    {"tone", P::Optional, [](R& r, Node n, Ctx c) { r.tone = json::read_f32(n, c); }},
    {"preset", P::Optional, [](R& r, Node n, Ctx c) { r.preset = json::read_string(n, c); }},
};
constexpr json::Record<R> kRequest{"VoiceChangerRequest", kRequestFields};

// These two effects use filters that pitch, tone and formant cannot express, so they are stored as
// complete chains.
constexpr const char* kRobot =
    "rubberband=pitch=1.0:formant=preserved,flanger=delay=2:depth=10:regen=60:width=100,"
    "aphaser=type=t:speed=1.5:decay=0.5";
constexpr const char* kPhone = "highpass=f=300,lowpass=f=3400,acompressor=ratio=4:threshold=-18dB,volume=2";

// Only A to Z change; other bytes, including those of multi-byte characters, stay as they are
// regardless of locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}
}  // namespace

VoiceChangerRequest read_voice_changer_request(Node n, Ctx c) { return json::read_record(n, c, kRequest); }

// Tone or formant without a pitch gives no parameters at all. A missing formant means preserved; a
// given one is a switch at 0.5, so 0.49 shifts and 0.5 preserves.
std::optional<VoiceChangerParams> custom_voice_params(const VoiceChangerRequest& r) {
  if (!r.pitchSemitones) return std::nullopt;
  return VoiceChangerParams{*r.pitchSemitones, r.tone.value_or(0.0f), !r.formant || *r.formant >= 0.5f};
}

std::optional<std::string> voice_changer_preset(std::string_view name) {
  const std::string key = ascii_lower(base::trim_white_space(name));
  if (key == "deep") return voice_changer_filter({-6.0f, -0.2f, true});
  // Same pitch and tone as "deep"; only the formant choice differs.
  if (key == "monster") return voice_changer_filter({-6.0f, -0.2f, false});
  if (key == "helium") return voice_changer_filter({9.0f, 0.15f, false});
  if (key == "chipmunk") return voice_changer_filter({7.0f, 0.25f, false});
  if (key == "robot") return std::string(kRobot);
  if (key == "phone" || key == "telephone") return std::string(kPhone);
  return std::nullopt;
}

std::string voice_changer_filter(const VoiceChangerParams& p) {
  // Twelve semitones double the frequency: 12 gives 2.000000, 0 gives 1.000000 and -6 gives
  // 0.707107.
  const float ratio = std::exp2(p.pitchSemitones / 12.0f);
  std::string chain = "rubberband=pitch=" + fixed_decimals(ratio, 6) +
                      ":formant=" + (p.formant_preserved ? "preserved" : "shifted");
  // A NaN fails the comparison and adds nothing; exactly 0.01 adds nothing either.
  if (std::fabs(p.tone) > 0.01f) {
    // Tone is limited to -1..1, which bounds bass to 3 dB and treble to 8 dB either way. The
    // opposite signs make a positive tone brighter: 0.25 gives bass -0.75 and treble 2.00.
    const float t = std::fmin(1.0f, std::fmax(-1.0f, p.tone));
    chain += ",bass=g=" + fixed_decimals(-3.0f * t, 2) + ":f=120";
    chain += ",treble=g=" + fixed_decimals(8.0f * t, 2) + ":f=6000";
  }
  return chain;
}

json::Result<std::string> parse_voice_changer_preset(const std::optional<std::string>& preset,
                                                       const std::optional<VoiceChangerParams>& params) {
  if (preset) {
    std::string_view trimmed = base::trim_white_space(*preset);
    // A blank preset counts as not given and falls through to the custom parameters, whereas an
    // unknown name is an error even when custom parameters exist.
    if (!trimmed.empty()) {
      if (auto chain = voice_changer_preset(trimmed)) return *chain;
      return json::Error{"Unknown voice-changer preset: " + std::string(trimmed)};
    }
  }
  if (params) return voice_changer_filter(*params);
  return json::Error{"voice changer needs a preset or custom params"};
}

std::vector<std::string> voice_changer_ffmpeg_args(const std::string& input, const std::string& output,
                                                   const std::string& chain) {
  // The chain is one argument after "-af", so its commas and colons reach ffmpeg's filter parser
  // unchanged.
  return {"-hide_banner", "-y", "-i", input, "-af", chain, output};
}

std::string default_voice_output_path(std::string_view input, std::string_view id) {
  // The last component, trailing separators ignored; "." and ".." name no file.
  std::size_t end = input.find_last_not_of('/');
  std::string_view name;
  std::string parent;
  if (end != std::string_view::npos) {
    // For "/a/b/", end is 3 and the slash before it is at 2, so name is "b" and parent is "/a/",
    // which keeps its slash.
    std::size_t start = input.rfind('/', end);
    start = start == std::string_view::npos ? 0 : start + 1;
    name = input.substr(start, end + 1 - start);
    parent = std::string(input.substr(0, start));
  }
  if (name.empty() || name == "." || name == "..") {
    // Without a file name the new name is added below the path, as a path join would.
    parent = std::string(input);
    // "/a/.." becomes "/a/../" and "/" stays as it is; an empty input stays empty, which gives a
    // relative name.
    if (!parent.empty() && parent.back() != '/') parent += '/';
    name = {};
  }
  std::string_view stem = name;
  std::size_t dot = name.rfind('.');
  // Only the last extension goes, so "take.one.mp4" gives "take.one". A dot in first place is part
  // of the name, so ".take" stays whole.
  if (dot != std::string_view::npos && dot > 0) stem = name.substr(0, dot);
  std::string s = stem.empty() || !base::valid_utf8(stem) ? std::string("voice") : std::string(stem);
  return parent + s + "-vc-" + std::string(id) + ".wav";
}

}  // namespace audio_ml
