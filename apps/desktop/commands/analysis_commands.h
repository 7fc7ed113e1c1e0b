#pragma once
// The media analysis commands of the editor: silence ranges, smart cut ranges and scene cuts,
// with their argument records. Files are decoded through the media services below, which tests
// replace with fakes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio-analysis/silence_detection.h"
#include "cv-analysis/scene_detection.h"
#include "desktop/dispatcher.h"
#include "json/json.h"
#include "video-decode/frame_buffer.h"

namespace desktop {

struct AudioDetectSilenceArgs {
  std::vector<float> samples;
  std::optional<double> sampleRate;
  std::optional<double> duration;
  std::optional<std::string> audioPath;
  std::optional<std::string> mode;
  std::optional<double> thresholdRatio;
  std::optional<double> minSilenceSeconds;
  std::optional<double> paddingSeconds;
  // An asset of the project's media, read when no samples or path are given.
  std::optional<std::string> projectId;
  std::optional<std::string> mediaId;
};
AudioDetectSilenceArgs read_audio_detect_silence_args(json::Node n, json::Ctx c);

struct SmartAutocutRangesArgs {
  std::vector<float> samples;
  std::optional<double> sampleRate;
  std::optional<double> duration;
  std::optional<std::string> audioPath;
  std::optional<std::string> videoPath;
  std::vector<cv_analysis::CvFrameArgs> visionFrames;
  std::string mode;
  // An asset of the project's media, read as the video when no samples or paths are given.
  std::optional<std::string> projectId;
  std::optional<std::string> mediaId;
};
SmartAutocutRangesArgs read_smart_autocut_ranges_args(json::Node n, json::Ctx c);

struct CvDetectSceneChangesArgs {
  std::vector<cv_analysis::CvFrameArgs> frames;
  std::optional<double> histogramThreshold;
  std::optional<double> ssimThreshold;
  std::optional<double> minGapSeconds;
};
CvDetectSceneChangesArgs read_cv_detect_scene_changes_args(json::Node n, json::Ctx c);

// What the analysis commands use of media decoding.
struct AnalysisAudio {
  std::vector<float> samples;  // mono
  double sample_rate = 0;
  double duration = 0;
};
struct AnalysisVideoInfo {
  double duration = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0;  // 0 when unknown
};
struct AnalysisFrame {
  video_decode::FrameBytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct AnalysisMedia {
  std::function<json::Result<AnalysisAudio>(const std::string& path)> decode_audio;
  std::function<json::Result<AnalysisVideoInfo>(const std::string& path)> open_video_source;
  std::function<json::Result<AnalysisFrame>(const std::string& path, double seconds)> read_video_frame_at;
  // Many frames in one pass, each as read_video_frame_at would give it; when unset, the frames
  // are read one by one.
  using TakeFrame = std::function<void(std::size_t index, json::Result<AnalysisFrame> frame)>;
  std::function<void(const std::string& path, std::span<const double> seconds, const TakeFrame& take)>
      read_video_frames_at;
};
// The services the commands use: the media decoding services unless replaced.
AnalysisMedia& analysis_media();
AnalysisMedia real_analysis_media();

// Frame sampling of the vision pass.
inline constexpr double kVisionSampleStep = 1.5;
inline constexpr std::size_t kVisionMaxFrames = 48;
inline constexpr std::uint32_t kVisionMaxSide = 320;

using Ranges = std::vector<audio_analysis::TimeRange>;
json::Result<Ranges> run_audio_detect_silence(const AudioDetectSilenceArgs& a, const AnalysisMedia& media);
json::Result<Ranges> run_smart_autocut_ranges(const SmartAutocutRangesArgs& a, const AnalysisMedia& media);
json::Result<std::vector<cv_analysis::SceneCut>> run_cv_detect_scene_changes(const CvDetectSceneChangesArgs& a);

// The frames' pixels end to end; "all frames must share width/height" unless every frame has
// the first one's size. The list must not be empty.
struct JoinedFrames {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
json::Result<JoinedFrames> join_frames(const std::vector<cv_analysis::CvFrameArgs>& frames);

Answer audio_detect_silence_command(CommandContext& c);
Answer smart_autocut_ranges_command(CommandContext& c);
Answer cv_detect_scene_changes_command(CommandContext& c);

}  // namespace desktop
