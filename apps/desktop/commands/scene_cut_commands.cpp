/*
 * Finds scene changes in two passes over a video. The first compares evenly spread, shrunken
 * samples; the second reads the frames between a cut's sample and the one before it, and moves the
 * cut to the sharpest step there. Both passes fetch pictures through small_frames, which leaves by
 * exception when the cancel flag is set, and run_media_scene_cuts turns that into the "cancelled"
 * error. The detect command runs this work on the blocking pool and emits progress, while the
 * cancel command reaches the running job through the registry they share.
 */
#include "commands/scene_cut_commands.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio-ml/job_registry.h"
#include "commands/cancellable_job.h"
#include "commands/repair_commands.h"
#include "cv-analysis/image_resize.h"
#include "cv-analysis/scene_sampling.h"
#include "desktop/args.h"
#include "desktop/runtime.h"
#include "json/fields.h"

namespace desktop {
using json::Ctx;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
using SceneCutsArgs = DetectMediaSceneCutsArgs;
// Optional fields that are absent stay unset here; run_media_scene_cuts supplies the fallbacks,
// such as 0.42, 0.72 and 1.2 for the two thresholds and the gap.
constexpr json::Field<SceneCutsArgs> kSceneCutsFields[] = {
    {"projectId", P::Required, S<&SceneCutsArgs::projectId>},
    {"mediaId", P::Required, S<&SceneCutsArgs::mediaId>},
    {"startSeconds", P::Optional, F64<&SceneCutsArgs::startSeconds>},
    {"endSeconds", P::Optional, F64<&SceneCutsArgs::endSeconds>},
    {"histogramThreshold", P::Optional, F64<&SceneCutsArgs::histogramThreshold>},
    {"ssimThreshold", P::Optional, F64<&SceneCutsArgs::ssimThreshold>},
    {"minGapSeconds", P::Optional, F64<&SceneCutsArgs::minGapSeconds>},
    {"jobId", P::Optional, S<&SceneCutsArgs::jobId>},
};
constexpr json::Record<SceneCutsArgs> kSceneCutsRecord{"DetectMediaSceneCutsArgs", kSceneCutsFields};

// Thrown from inside the frame callback, so that it also unwinds a batch read in progress;
// run_media_scene_cuts catches it around both passes.
struct Cancelled {};

// Detect and cancel must use this same registry, or a job id given to one would be unknown to the
// other.
audio_ml::JobRegistry& scene_jobs() {
  static audio_ml::JobRegistry jobs;
  return jobs;
}


// Frames at the times, each brought down to the analysis size; a frame that cannot be read is
// left empty. Stops with Cancelled once `cancel` is set.
std::vector<std::vector<std::uint8_t>> small_frames(const std::string& path, const std::vector<double>& times,
                                                    const AnalysisMedia& media, const std::atomic<bool>& cancel,
                                                    const std::function<void(std::size_t)>& done,
                                                    cv_analysis::FrameSize& size) {
  std::vector<std::vector<std::uint8_t>> out(times.size());
  std::size_t count = 0;
  // A rejected frame just returns, leaving out[i] empty, so indices still match `times`. Progress
  // is counted before the checks, so unreadable frames move it on too.
  auto take = [&](std::size_t i, json::Result<AnalysisFrame> frame) {
    if (cancel.load()) throw Cancelled{};
    done(++count);
    if (!frame || frame->width == 0 || frame->height == 0 ||
        frame->rgba.size() != static_cast<std::size_t>(frame->width) * frame->height * 4)
      return;
    const auto fit = cv_analysis::fit_longer_side(frame->width, frame->height, kSceneFrameSide);
    // The first usable frame fixes the size for the pass, so callers hand in a zeroed `size`.
    // Later frames that shrink to another shape stay empty, because the detector takes one width
    // and height for all its pixels.
    if (size.width == 0) size = fit;
    if (fit.width != size.width || fit.height != size.height) return;
    out[i] = fit.width == frame->width && fit.height == frame->height
                 ? std::vector<std::uint8_t>(frame->rgba.begin(), frame->rgba.end())
                 : cv_analysis::resize_triangle(frame->rgba, frame->width, frame->height, fit.width, fit.height);
  };
  if (media.read_video_frames_at) {
    media.read_video_frames_at(path, times, take);
  } else {
    for (std::size_t i = 0; i < times.size(); ++i) take(i, media.read_video_frame_at(path, times[i]));
  }
  // Catches a cancel that arrives after the last frame, or when the batch reader never called
  // back.
  if (cancel.load()) throw Cancelled{};
  return out;
}

void emit_scene_progress(const AppHandle& app, const std::string& job_id, double progress) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("jobId").str(job_id).key("progress").f64(progress).close_object();
  app->emit("scene_cuts:progress", std::move(w.out()));
}

}  // namespace

DetectMediaSceneCutsArgs read_detect_media_scene_cuts_args(Node n, Ctx c) { return json::read_record(n, c, kSceneCutsRecord); }

json::Result<std::vector<cv_analysis::SceneCut>> run_media_scene_cuts(
    const std::string& path, const DetectMediaSceneCutsArgs& a, const AnalysisMedia& media,
    const std::atomic<bool>& cancel, const std::function<void(double)>& progress) {
  auto info = media.open_video_source(path);
  if (!info) return json::Error{info.error()};
  const double duration = info->duration > 0 ? info->duration : a.endSeconds.value_or(0);
  const double start = std::clamp(a.startSeconds.value_or(0), 0.0, duration);
  // The lower bound is `start`, so a reversed span collapses instead of running backwards: in a 10
  // s file, start 12 and end 5 both become 10.
  const double end = std::clamp(a.endSeconds.value_or(duration), start, duration);
  const auto sampling = cv_analysis::scene_sample_times(start, end, kSceneSampleStep, kSceneMaxSamples);
  if (sampling.times.empty()) return std::vector<cv_analysis::SceneCut>{};
  try {
    // The samples: four fifths of the work.
    cv_analysis::FrameSize size{};
    const double n = static_cast<double>(sampling.times.size());
    auto frames = small_frames(path, sampling.times, media, cancel, [&](std::size_t k) { progress(0.8 * k / n); }, size);
    std::vector<double> times;
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Times and pixels are skipped together, so the n-th time still belongs to the n-th picture.
      // A gap widens the later search: if the sample at 1.25 is missing, a cut at 1.5 is searched
      // from 1.0.
      if (frames[i].empty()) continue;  // a frame past what the file holds, say
      times.push_back(sampling.times[i]);
      pixels.insert(pixels.end(), frames[i].begin(), frames[i].end());
    }
    // The pictures now live in `pixels`; this drops the second copy before more frames are read.
    frames.clear();
    auto cuts = cv_analysis::detect_scene_changes(pixels, size.width, size.height, times,
                                                  a.histogramThreshold.value_or(0.42), a.ssimThreshold.value_or(0.72),
                                                  a.minGapSeconds.value_or(1.2));
    // Each cut lies between its sample and the one before: read every frame there in one pass.
    const double fps = info->fps > 0 ? info->fps : 30;
    // One window per cut, empty ones included, so that both lists share an index; `wanted` is the
    // windows laid end to end.
    std::vector<std::vector<double>> windows;
    std::vector<double> wanted;
    for (const auto& cut : cuts) {
      // An exact match is needed to find the sample before the cut. Without a match, or for the
      // first sample, the window is empty and the cut keeps its sampled time.
      auto at = std::find(times.begin(), times.end(), cut.seconds);
      windows.push_back(at == times.begin() || at == times.end() ? std::vector<double>{}
                                                                 : cv_analysis::frames_between(*(at - 1), *at, fps));
      wanted.insert(wanted.end(), windows.back().begin(), windows.back().end());
    }
    if (!wanted.empty()) {
      const double m = static_cast<double>(wanted.size());
      cv_analysis::FrameSize fine{};
      auto close = small_frames(path, wanted, media, cancel, [&](std::size_t k) { progress(0.8 + 0.2 * k / m); }, fine);
      // Offset of the current cut's window within `close`. It advances even when a window goes
      // unused: windows of 8, 0 and 8 frames start at 0, 8 and 8.
      std::size_t at = 0;
      for (std::size_t c = 0; c < cuts.size(); ++c) {
        std::vector<std::span<const std::uint8_t>> views;
        bool whole = true;
        for (std::size_t k = 0; k < windows[c].size(); ++k) {
          whole = whole && !close[at + k].empty();
          views.emplace_back(close[at + k]);
        }
        // A missing frame or fewer than two leaves no complete run to compare, so the cut stays on
        // its sample. The text in `time` is derived from the seconds and must change with them.
        if (whole && views.size() >= 2) {
          cuts[c].seconds = windows[c][cv_analysis::sharpest_change(views)];
          cuts[c].time = cv_analysis::cut_time_text(cuts[c].seconds);
        }
        at += windows[c].size();
      }
    }
    progress(1.0);
    return cuts;
  } catch (const Cancelled&) {
    return json::Error{"cancelled"};
  }
}

Answer detect_media_scene_cuts_command(CommandContext& c) {
  const SceneCutsArgs& a = *record_arg<SceneCutsArgs>(c.args, 0);
  auto entry = project_media_entry(c.app, a.projectId, a.mediaId);
  if (!entry) return Answer::error(entry.error());
  if (entry->type != "video") return Answer::error(entry->name + " is not a video");
  auto job = CancellableJob::start(scene_jobs(), a.jobId, "scenes", "scene-change job");
  if (!job) return Answer::error(job.error());
  const std::string job_id = (*job)->id();
  // Points into the job, so `job` has to stay alive until the run below has ended.
  const std::atomic<bool>* cancel = &(*job)->cancelled();
  AppHandle app = c.app;
  const std::string path = entry->localPath;
  Runtime& runtime = app->runtime ? *app->runtime : Runtime::shared();
  // Below any real progress, so the first report always passes the 1 % filter.
  double shown = -1;
  auto ran = runtime.run_blocking([&] {
    return run_media_scene_cuts(path, a, analysis_media(), *cancel, [&](double p) {
      // A step of 1 % at the most: a long clip has over a thousand frames to tell of.
      if (p < shown + 0.01 && p < 1) return;
      shown = p;
      emit_scene_progress(app, job_id, p);
    });
  });
  // The outer result tells whether the task itself ran; the inner one carries the scan's own
  // errors, "cancelled" among them.
  if (!ran) return Answer::error(ran.error());
  if (!*ran) return Answer::error(ran->error());
  return Answer::json(cv_analysis::write_scene_cuts(**ran));
}

Answer cancel_media_scene_cuts_command(CommandContext& c) {
  auto found = scene_jobs().cancel(arg<std::string>(c.args, 0));
  if (!found) return Answer::error(found.error());
  return Answer::json(*found ? "true" : "false");
}

}  // namespace desktop
