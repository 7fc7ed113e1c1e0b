/*
 * Reads the JSON arguments of three analysis commands, fills in missing input from a project asset
 * or a media file, and answers with the time ranges or scene cuts found. Each command takes its
 * parsed record from the argument list and hands it to a run function; the silence and smart cut
 * commands may first write an asset's path into the record. Those two runs take the media services
 * as a parameter and prefer samples or frames sent with the call over decoded ones. A failed
 * decode or open ends the run with the service's error, while having nothing to analyse gives an
 * empty list. Scene cuts work on sent frames only.
 */
#include "analysis_commands.h"

#include <algorithm>
#include <cmath>

#include "autocut/autocut.h"
#include "commands/repair_commands.h"
#include "cv-analysis/image_resize.h"
#include "desktop/records.h"
#include "desktop/result_writers.h"
#include "json/fields.h"

namespace desktop {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
using AS = AudioDetectSilenceArgs;
// The numbers stay unset here when absent; run_audio_detect_silence picks the fallbacks, so it can
// still tell an absent value from a given one.
constexpr Field<AS> kSilence[] = {
    {"samples", P::Defaulted, [](AS& r, Node n, Ctx c) { r.samples = cv_analysis::read_sample_list(n, c); }},
    {"sampleRate", P::Optional, F64<&AS::sampleRate>},
    {"duration", P::Optional, F64<&AS::duration>},
    {"audioPath", P::Optional, S<&AS::audioPath>},
    {"mode", P::Optional, S<&AS::mode>},
    {"thresholdRatio", P::Optional, F64<&AS::thresholdRatio>},
    {"minSilenceSeconds", P::Optional, F64<&AS::minSilenceSeconds>},
    {"paddingSeconds", P::Optional, F64<&AS::paddingSeconds>},
    {"projectId", P::Optional, S<&AS::projectId>},
    {"mediaId", P::Optional, S<&AS::mediaId>},
};
constexpr json::Record<AS> kSilenceRecord{"AudioDetectSilenceArgs", kSilence};

using SA = SmartAutocutRangesArgs;
// The mode is required here, unlike in the silence table, because the smart cut has no fallback
// mode. Its text is checked only in run_smart_autocut_ranges, so an unknown mode is read without
// complaint and refused there.
constexpr Field<SA> kAutocut[] = {
    {"samples", P::Defaulted, [](SA& r, Node n, Ctx c) { r.samples = cv_analysis::read_sample_list(n, c); }},
    {"sampleRate", P::Optional, F64<&SA::sampleRate>},
    {"duration", P::Optional, F64<&SA::duration>},
    {"audioPath", P::Optional, S<&SA::audioPath>},
    {"videoPath", P::Optional, S<&SA::videoPath>},
    {"visionFrames", P::Defaulted, [](SA& r, Node n, Ctx c) { r.visionFrames = cv_analysis::read_cv_frames(n, c); }},
    {"mode", P::Required, S<&SA::mode>},
    {"projectId", P::Optional, S<&SA::projectId>},
    {"mediaId", P::Optional, S<&SA::mediaId>},
};
constexpr json::Record<SA> kAutocutRecord{"SmartAutocutRangesArgs", kAutocut};

using CS = CvDetectSceneChangesArgs;
constexpr Field<CS> kScene[] = {
    {"frames", P::Required, [](CS& r, Node n, Ctx c) { r.frames = cv_analysis::read_cv_frames(n, c); }},
    {"histogramThreshold", P::Optional, F64<&CS::histogramThreshold>},
    {"ssimThreshold", P::Optional, F64<&CS::ssimThreshold>},
    {"minGapSeconds", P::Optional, F64<&CS::minGapSeconds>},
};
constexpr json::Record<CS> kSceneRecord{"CvDetectSceneChangesArgs", kScene};
}  // namespace

AudioDetectSilenceArgs read_audio_detect_silence_args(Node n, Ctx c) { return json::read_record(n, c, kSilenceRecord); }
SmartAutocutRangesArgs read_smart_autocut_ranges_args(Node n, Ctx c) { return json::read_record(n, c, kAutocutRecord); }
CvDetectSceneChangesArgs read_cv_detect_scene_changes_args(Node n, Ctx c) {
  return json::read_record(n, c, kSceneRecord);
}

// Built on the first call and shared by the commands from then on. The reference is not const, so
// a replaced member stays replaced for later calls; replace members before commands run, as
// nothing here locks them.
AnalysisMedia& analysis_media() {
  static AnalysisMedia media = real_analysis_media();
  return media;
}

json::Result<Ranges> run_audio_detect_silence(const AudioDetectSilenceArgs& a, const AnalysisMedia& media) {
  // Declared outside the branch because the span below may come to point into it and must stay
  // valid until detect_silence is called.
  std::vector<float> decoded;
  std::span<const float> samples = a.samples;
  double rate = a.sampleRate.value_or(0);
  double duration = a.duration.value_or(0);
  if (samples.empty()) {
    // Having neither samples nor a path counts as nothing to find, not as an error.
    if (!a.audioPath) return Ranges{};
    auto audio = media.decode_audio(*a.audioPath);
    if (!audio) return json::Error{audio.error()};
    if (audio->samples.empty()) return Ranges{};
    decoded = std::move(audio->samples);
    // The span is set after the move, since only then does decoded own the buffer.
    samples = decoded;
    // The file's own rate and duration replace whatever the caller sent, because they belong to
    // the samples just decoded.
    rate = audio->sample_rate;
    duration = audio->duration;
  }
  // Compared as given: this command does not fold case or trim, unlike the smart cut's modes.
  audio_analysis::SilenceParams params = audio_analysis::SilenceParams::speech_pauses();
  // An unset mode also differs from the text, so it takes the three numbers or their fallbacks. In
  // the speech_pauses mode those three arguments are ignored.
  if (a.mode != "speech_pauses") {
    params = {a.thresholdRatio.value_or(0.08), a.minSilenceSeconds.value_or(0.35), a.paddingSeconds.value_or(0.05)};
  }
  return audio_analysis::detect_silence(samples, rate, params, duration);
}

namespace {

// Frames of the vision pass read from the video itself: every 1.5 s from 0, at most 48, each
// brought down to 320 pixels on its longer side. A frame that cannot be read keeps its time
// without pixels (the vision pass then marks around every frame).
void sample_frames(const std::string& path, double span, const AnalysisMedia& media,
                   std::vector<autocut::VisionFrame>& frames, autocut::VisionCutParams& params) {
  std::vector<double> times;
  // A span of 4 s gives the times 0, 1.5 and 3, as 4.5 is past the end. The count limit is reached
  // once the span exceeds 70.5 s (47 steps of 1.5), and nothing later is sampled.
  for (std::size_t i = 0; i < kVisionMaxFrames; ++i) {
    const double t = static_cast<double>(i) * kVisionSampleStep;
    if (!(t < span)) break;
    times.push_back(t);
  }
  // The slots and their times are set before any read, so that take can fill them by index and a
  // failed read leaves its slot with the time alone.
  frames.resize(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) frames[i].seconds = times[i];
  // The size of the last frame read, in the order of the times.
  std::vector<std::optional<cv_analysis::FrameSize>> sizes(times.size());
  // Results are stored by index, so the order in which a batch reader delivers them does not
  // matter, neither for the frames nor for which size counts as the last.
  auto take = [&](std::size_t i, json::Result<AnalysisFrame> frame) {
    autocut::VisionFrame& f = frames[i];
    if (!frame) return;
    std::uint32_t w = frame->width, h = frame->height;
    // The resize takes the buffer to be w by h with four bytes a pixel, so a buffer of another
    // length is not resized. A 1920 by 1080 frame must hold 8,294,400 bytes. The cast comes first
    // so that the product is not computed in 32 bits.
    const bool whole = frame->rgba.size() == static_cast<std::size_t>(w) * h * 4;
    if (w != 0 && h != 0 && std::max(w, h) > kVisionMaxSide && whole) {
      auto size = cv_analysis::fit_longer_side(w, h, kVisionMaxSide);
      f.rgba = cv_analysis::resize_triangle(frame->rgba, w, h, size.width, size.height);
      w = size.width;
      h = size.height;
    } else {
      f.rgba.emplace(frame->rgba.begin(), frame->rgba.end());
    }
    sizes[i] = cv_analysis::FrameSize{w, h};
  };
  // The callback refers to local variables and the sizes are read right afterwards, so a batch
  // reader must have made its last call before it returns.
  if (media.read_video_frames_at) {
    media.read_video_frames_at(path, times, take);
  } else {
    for (std::size_t i = 0; i < times.size(); ++i) take(i, media.read_video_frame_at(path, times[i]));
  }
  // The last frame that was read wins. If none could be read, params keeps the size the caller
  // took from the video's probe.
  for (const auto& s : sizes)
    if (s) {
      params.width = s->width;
      params.height = s->height;
    }
}

}  // namespace

json::Result<Ranges> run_smart_autocut_ranges(const SmartAutocutRangesArgs& a, const AnalysisMedia& media) {
  using autocut::AutocutMode;
  // Checked before any file is touched, so a bad mode fails without the cost of a decode.
  const auto mode = autocut::parse_autocut_mode(a.mode);
  if (!mode) return json::Error{"unsupported smart autocut mode: " + a.mode};

  // The duration: given, else the video's probe, else the audio's decode (whose samples are kept
  // for the sample step below rather than decoded a second time).
  double duration = a.duration.value_or(0);
  std::optional<AnalysisAudio> audio_of_path;
  // Written as a negation so that an unset, zero, negative or NaN duration all count as not given.
  if (!(a.duration && *a.duration > 0)) {
    if (a.videoPath) {
      auto info = media.open_video_source(*a.videoPath);
      if (!info) return json::Error{info.error()};
      duration = info->duration;
    } else if (a.audioPath) {
      auto audio = media.decode_audio(*a.audioPath);
      if (!audio) return json::Error{audio.error()};
      duration = audio->duration;
      audio_of_path = std::move(*audio);
    }
  }

  autocut::VisionCutParams params;
  std::optional<std::vector<autocut::VisionFrame>> frames;
  // In the other modes frames stays unset, and sent frames or a video's picture are not looked at.
  const bool vision = *mode == AutocutMode::Vision || *mode == AutocutMode::Combined || *mode == AutocutMode::Multimodal;
  if (vision) {
    // Sent frames are used as they come, without the time step, the count limit or the shrinking
    // that sample_frames applies.
    if (!a.visionFrames.empty()) {
      frames.emplace();
      frames->reserve(a.visionFrames.size());
      for (const auto& f : a.visionFrames) frames->push_back({f.rgba, f.seconds});
      params.width = a.visionFrames.front().width;
      params.height = a.visionFrames.front().height;
    } else if (a.videoPath) {
      // Opened here even when the duration was given, because the picture size is needed as well.
      auto info = media.open_video_source(*a.videoPath);
      if (!info) return json::Error{info.error()};
      params.width = info->width;
      params.height = info->height;
      // The longer of the two lengths decides how far to sample: with 10 s given and 12 s probed,
      // the times run from 0 to 10.5, eight frames. fmax also passes over a NaN when the other
      // value is a number.
      const double span = std::fmax(duration, info->duration);
      if (span > 0) {
        frames.emplace();
        sample_frames(*a.videoPath, span, media, *frames, params);
      }
    }
  }

  std::vector<float> decoded;
  std::span<const float> samples = a.samples;
  double rate = a.sampleRate.value_or(0);
  // The pure vision mode decodes no sound. The other modes take it from the audio path, or from
  // the video file when there is none.
  if (a.samples.empty() && *mode != AutocutMode::Vision) {
    const std::optional<std::string>& file = a.audioPath ? a.audioPath : a.videoPath;
    // A rate sent without samples describes nothing, so it is dropped until the decoded file
    // supplies its own.
    rate = 0;
    if (file) {
      AnalysisAudio audio;
      // audio_of_path is filled only from the audio path, which is also the first choice for file,
      // so the kept decode is of this same file.
      if (audio_of_path) {
        audio = std::move(*audio_of_path);
      } else {
        auto r = media.decode_audio(*file);
        if (!r) return json::Error{r.error()};
        audio = std::move(*r);
      }
      decoded = std::move(audio.samples);
      samples = decoded;
      rate = audio.sample_rate;
      // A duration already known stands. The decoded one only fills the gap, for example after a
      // video probe that reported 0.
      if (!(duration > 0)) duration = audio.duration;
    }
  }

  if (!(duration > 0)) return Ranges{};
  // Without pictures there must be sound. The combined and multimodal modes pass this line with no
  // samples and go on to the cutter.
  if (!vision && samples.empty()) return Ranges{};
  if (frames && frames->empty()) frames.reset();
  return autocut::smart_autocut(samples, rate, *mode, frames, params, duration);
}

json::Result<JoinedFrames> join_frames(const std::vector<cv_analysis::CvFrameArgs>& frames) {
  JoinedFrames j;
  j.width = frames.front().width;
  j.height = frames.front().height;
  std::size_t total = 0;
  // The first pass checks the sizes and adds up the bytes, so a mismatch returns before any pixel
  // is copied and the second pass fills a buffer allocated once.
  for (const auto& f : frames) {
    if (f.width != j.width || f.height != j.height) return json::Error{"all frames must share width/height"};
    total += f.rgba.size();
  }
  j.pixels.reserve(total);
  for (const auto& f : frames) j.pixels.insert(j.pixels.end(), f.rgba.begin(), f.rgba.end());
  return j;
}

json::Result<std::vector<cv_analysis::SceneCut>> run_cv_detect_scene_changes(const CvDetectSceneChangesArgs& a) {
  // This check must come before join_frames, which reads the first frame.
  if (a.frames.empty()) return std::vector<cv_analysis::SceneCut>{};
  auto joined = join_frames(a.frames);
  if (!joined) return json::Error{joined.error()};
  // The times keep the order of the joined pixels: entry i belongs to the i-th block. With full 2
  // by 2 frames of 16 bytes each, the second frame starts at byte 16.
  std::vector<double> times;
  times.reserve(a.frames.size());
  for (const auto& f : a.frames) times.push_back(f.seconds);
  return cv_analysis::detect_scene_changes(joined->pixels, joined->width, joined->height, times, a.histogramThreshold.value_or(0.42),
                                           a.ssimThreshold.value_or(0.72), a.minGapSeconds.value_or(1.2));
}

namespace {
// The file of the asset the arguments name, when they name one and give no file of their own.
std::optional<std::string> asset_error(CommandContext& c, const std::optional<std::string>& project_id,
                                       const std::optional<std::string>& media_id, std::optional<std::string>& path) {
  // Returns an error text, or nothing both when the path was filled in and when there was nothing
  // to look up. A path already given wins over the asset.
  if (path || !media_id) return std::nullopt;
  auto entry = project_media_entry(c.app, project_id.value_or(""), *media_id);
  if (!entry) return entry.error();
  path = entry->localPath;
  return std::nullopt;
}
}  // namespace

Answer audio_detect_silence_command(CommandContext& c) {
  // Taken by non-const reference so that a path found by asset_error lands in the record the run
  // reads. The record must already be at index 0, as the pointer is used unchecked.
  AudioDetectSilenceArgs& a = *record_arg<AudioDetectSilenceArgs>(c.args, 0);
  if (a.samples.empty()) {
    if (auto e = asset_error(c, a.projectId, a.mediaId, a.audioPath)) return Answer::error(*e);
  }
  auto r = run_audio_detect_silence(a, analysis_media());
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_time_ranges(*r));
}

Answer smart_autocut_ranges_command(CommandContext& c) {
  SmartAutocutRangesArgs& a = *record_arg<SmartAutocutRangesArgs>(c.args, 0);
  // The asset is looked up as a video, so with no audio path that one file can supply both the
  // pictures and the sound. Sent vision frames do not prevent the lookup, since the sound may
  // still be needed.
  if (a.samples.empty() && !a.audioPath) {
    if (auto e = asset_error(c, a.projectId, a.mediaId, a.videoPath)) return Answer::error(*e);
  }
  auto r = run_smart_autocut_ranges(a, analysis_media());
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_time_ranges(*r));
}

Answer cv_detect_scene_changes_command(CommandContext& c) {
  auto r = run_cv_detect_scene_changes(*record_arg<CvDetectSceneChangesArgs>(c.args, 0));
  if (!r) return Answer::error(r.error());
  return Answer::json(cv_analysis::write_scene_cuts(*r));
}

}  // namespace desktop
