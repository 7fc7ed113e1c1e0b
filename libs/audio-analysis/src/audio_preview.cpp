/*
 * Renders one block of preview sound in two stages: a plan drawn from the project document, then
 * decoding and resampling of the single file that the plan names. The block starts out as silence,
 * and the decoder is called only when the plan holds a path, so a time with no usable source still
 * gives a valid frame of zeros. Each block's read position is worked out anew from the request's
 * time, not from the block before, so blocks may be asked for in any order. A finished frame can
 * then be packed into bytes for the interface.
 */
#include "audio-analysis/audio_preview.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "element-params/param_table.h"

namespace audio_analysis {
namespace pm = project_model;

namespace {

constexpr double kTicksPerSecond = 1e6;

// Overflow needs both operands to have the same sign, so the sign of b tells which end to clamp
// to. Start 100 with duration INT64_MAX ends at INT64_MAX; a wrapped, negative end would make the
// element never play.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

bool params_muted(const pm::FreeMap& params) {
  static const element_params::ElementParam& row = element_params::element_param("muted");
  auto it = params.find(std::string(row.key));
  // Only a boolean true mutes. A missing key or another type, such as the text "true", leaves the
  // sound on.
  return it != params.end() && it->second.is_boolean() && it->second.get<bool>();
}

// Whether the element's sound plays at t, and its media id when it has one.
bool plays(const pm::TimelineElement& e, std::int64_t t, std::optional<std::string>& media_id) {
  if (e.hidden()) return false;
  // The end is exclusive: start 1000 with duration 500 plays at 1499 but not at 1500, so of two
  // elements that meet at a cut only the later one counts.
  if (!(e.startTime() <= t && t < saturating_add(e.startTime(), e.duration()))) return false;
  if (auto* v = std::get_if<pm::VideoElement>(&e.kind)) {
    if (v->muted || v->audioDetached || !v->mediaId) return false;
    media_id = v->mediaId;
    return true;
  }
  if (auto* a = std::get_if<pm::AudioElement>(&e.kind)) {
    // A source URL alone is enough to count as playing. The media id then stays empty, and the
    // plan reports one active element without a path.
    if (params_muted(a->params) || (!a->mediaId && !a->sourceUrl)) return false;
    media_id = a->mediaId;
    return true;
  }
  return false;
}

bool track_muted(const pm::Track& t) {
  const bool* m = t.muted();
  return m && *m;
}

// The element's source time at t and its speed, as the frame of a video is found.
std::pair<std::int64_t, double> source_of(const pm::TimelineElement& e, std::int64_t t) {
  pm::Ticks trim = 0;
  const std::optional<pm::RetimeConfig>* retime = nullptr;
  if (auto* v = e.visual()) {
    trim = v->trimStart;
    retime = &v->retime;
  } else if (auto* a = std::get_if<pm::AudioElement>(&e.kind)) {
    trim = a->trimStart;
    retime = &a->retime;
  }
  double speed = 1;
  // A missing, non-finite, zero or negative rate leaves the speed at 1; other rates are held
  // within 0.1 to 3, so 10 becomes 3.
  if (retime && *retime && std::isfinite((*retime)->rate) && (*retime)->rate > 0)
    speed = std::fmin(std::fmax((*retime)->rate, 0.1), 3.0);
  // Subtracted as doubles, which cannot overflow as two distant 64-bit values could. With start
  // 2000000, t 2500000, trim 1000000 and speed 1, the source time is 1000000 + 500000 = 1500000.
  const double local = static_cast<double>(t) - static_cast<double>(e.startTime());
  const double advanced = std::round(std::fmax(local * speed, 0.0));
  const double source = static_cast<double>(trim) + advanced;
  // Just below 2^63, since converting a double outside the 64-bit range is undefined.
  constexpr double top = 9.2e18;
  return {static_cast<std::int64_t>(std::fmin(std::fmax(source, -top), top)), speed};
}

// Several assets may share an id; the first with a usable path wins. Within one entry a present
// localPath hides local_path even when it is not text.
std::optional<std::string> asset_path(const pm::Project& project, const std::string& id) {
  for (const auto& a : project.mediaAssets) {
    if (a.id != id) continue;
    if (a.localPathPresent) {
      if (a.localPath) return a.localPath;
      continue;  // present but not a path: passed over
    }
    if (a.local_path) return a.local_path;
  }
  return std::nullopt;
}

}  // namespace

PreviewSource plan_audio_preview(const pm::Project& project, const MediaPathMap& media_paths, std::int64_t t) {
  PreviewSource out;
  const pm::Scene* scene = nullptr;
  for (const auto& s : project.scenes)
    if (s.id == project.currentSceneId) {
      scene = &s;
      break;
    }
  if (!scene) return out;

  const pm::TimelineElement* playing = nullptr;
  std::optional<std::string> playing_id;
  auto walk = [&](const pm::Track& track) {
    for (const auto& e : track.elements()) {
      std::optional<std::string> id;
      if (!plays(e, t, id)) continue;
      ++out.active;
      playing = &e;
      playing_id = std::move(id);
    }
  };
  const auto& tracks = scene->tracks;
  // The main track must be a video track to be heard, while overlay and audio tracks are walked
  // whatever their type.
  if (tracks.main.type() == pm::TrackType::Video && !track_muted(tracks.main)) walk(tracks.main);
  for (const auto* group : {&tracks.overlay, &tracks.audio})
    for (const auto& track : *group)
      if (!track_muted(track)) walk(track);

  // playing holds the last match found, so it identifies the source only when the count is exactly
  // one.
  if (out.active != 1 || !playing_id) return out;
  for (const auto& [id, path] : media_paths)
    if (id == *playing_id) {
      out.path = path;
      break;
    }
  if (!out.path) out.path = asset_path(project, *playing_id);
  if (!out.path) return out;
  std::tie(out.sourceTicks, out.speed) = source_of(*playing, t);
  return out;
}

void fill_preview_block(std::span<const float> samples, double file_rate, std::int64_t source_ticks, double speed,
                        std::span<float> out) {
  const std::size_t n = samples.size();
  if (n == 0) return;
  // An unusable file rate falls back to 44100, which keeps the positions below finite for a finite
  // speed.
  const double rate = file_rate > 0 && std::isfinite(file_rate) ? file_rate : kPreviewSampleRate;
  const double start = static_cast<double>(source_ticks) / kTicksPerSecond * rate;
  // A 22050 Hz file at speed 1 gives a step of 0.5, so every second frame falls between two
  // samples.
  const double step = speed * rate / kPreviewSampleRate;
  const double last = static_cast<double>(n - 1);
  const std::size_t frames = out.size() / 2;
  for (std::size_t k = 0; k < frames; ++k) {
    // Computed from k rather than summed step by step, so rounding errors do not pile up over a
    // long block.
    const double p = start + static_cast<double>(k) * step;
    float v;
    // Written negated so that a NaN position also takes the first sample and never reaches the
    // integer cast.
    if (!(p > 0)) {
      v = samples[0];
    } else if (p >= last) {
      v = samples[n - 1];
    } else {
      const double i = std::floor(p);
      const std::size_t at = static_cast<std::size_t>(i);
      const double frac = p - i;
      // Positions at or past the last sample were handled above, so at + 1 is within the samples
      // here.
      v = frac == 0 ? samples[at]
                    : static_cast<float>(samples[at] + (static_cast<double>(samples[at + 1]) - samples[at]) * frac);
    }
    out[2 * k] = v;
    out[2 * k + 1] = v;
  }
}

json::Result<AudioPreviewFrame> render_audio_preview_frame(const pm::Project& project,
                                                             const MediaPathMap& media_paths,
                                                             const AudioPreviewRequest& request,
                                                             const PreviewDecoder& decode) {
  if (request.frameSamples > kMaxPreviewFrames)
    return json::Error{"frameSamples " + std::to_string(request.frameSamples) + " exceeds the limit of " +
                         std::to_string(kMaxPreviewFrames) + " frames"};
  AudioPreviewFrame f;
  f.frameSamples = request.frameSamples == 0 ? 1 : request.frameSamples;
  f.frameIndex = request.frameIndex;
  f.mediaTimeTicks = request.mediaTimeTicks;
  f.samples.assign(static_cast<std::size_t>(f.frameSamples) * 2, 0.0f);
  const PreviewSource src = plan_audio_preview(project, media_paths, request.mediaTimeTicks);
  f.activeSources = src.active;
  if (!src.path) return f;
  auto audio = decode(*src.path);
  if (!audio) return json::Error{audio.error()};
  // Decoded audio without samples leaves the block silent, though activeSources still says 1.
  if (audio->samples && !audio->samples->empty())
    fill_preview_block(*audio->samples, audio->sample_rate, src.sourceTicks, src.speed, f.samples);
  return f;
}

std::string preview_frame_bytes(const AudioPreviewFrame& f) {
  std::string out(32 + f.samples.size() * 4, '\0');
  // Shifting out the low byte first gives little-endian output whatever the host's byte order. A
  // negative time keeps its two's complement bits: -1 becomes eight 0xFF bytes.
  auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, f.sampleRate, 4);
  put(4, f.channels, 4);
  put(8, f.frameSamples, 4);
  put(12, f.activeSources, 4);
  put(16, f.frameIndex, 8);
  put(24, static_cast<std::uint64_t>(f.mediaTimeTicks), 8);
  char* p = out.data() + 32;
  for (float s : f.samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    for (int i = 0; i < 4; ++i) *p++ = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
  return out;
}

}  // namespace audio_analysis
