#pragma once
// Scene changes of a clip's media found by the back end itself: it samples the frames of the
// project's media file, finds the changes between them, and places each on the frame it starts
// on; with progress events and a cancel.

#include <optional>
#include <string>

#include "commands/analysis_commands.h"
#include "desktop/dispatcher.h"
#include "json/json.h"

namespace desktop {

struct DetectMediaSceneCutsArgs {
  std::string projectId;
  std::string mediaId;
  std::optional<double> startSeconds;  // the part of the media the clip shows; the whole file by default
  std::optional<double> endSeconds;
  std::optional<double> histogramThreshold;
  std::optional<double> ssimThreshold;
  std::optional<double> minGapSeconds;
  std::optional<std::string> jobId;  // chosen by the caller so that its Cancel can name the job
};
DetectMediaSceneCutsArgs read_detect_media_scene_cuts_args(json::Node n, json::Ctx c);

// Samples are 0.25 s apart at the least, at most 1200 over the span, each brought down to 160
// pixels on its longer side; a change found between two samples is looked for frame by frame.
inline constexpr double kSceneSampleStep = 0.25;
inline constexpr std::size_t kSceneMaxSamples = 1200;
inline constexpr std::uint32_t kSceneFrameSide = 160;

// The cuts of the media file at `path` over the arguments' span, as cv_detect_scene_changes
// answers them (seconds of the media). `progress` is told 0..1; a set `cancel` stops the pass
// with "cancelled".
json::Result<std::vector<cv_analysis::SceneCut>> run_media_scene_cuts(
    const std::string& path, const DetectMediaSceneCutsArgs& a, const AnalysisMedia& media,
    const std::atomic<bool>& cancel, const std::function<void(double)>& progress);

// [{time, seconds, description, score}]; "scene_cuts:progress" {jobId, progress} meanwhile.
Answer detect_media_scene_cuts_command(CommandContext& c);
// true when the job was running and is now told to stop, false for an unknown id.
Answer cancel_media_scene_cuts_command(CommandContext& c);

}  // namespace desktop
