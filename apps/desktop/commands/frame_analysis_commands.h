#pragma once
// The editor's subject crop, keying colour and multicam sync commands, with their argument
// records, and the audio preview block of the timeline.

#include <optional>
#include <string>
#include <vector>

#include "analysis_commands.h"
#include "cv-analysis/person_segmentation.h"
#include "cv-analysis/subject_detection.h"

namespace desktop {

struct CvInferSubjectCropArgs {
  std::vector<cv_analysis::CvFrameArgs> frames;
  std::string targetAspect = "9:16";
};
CvInferSubjectCropArgs read_cv_infer_subject_crop_args(json::Node n, json::Ctx c);

struct CvDetectBackgroundArgs {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> mediaPath;
  std::optional<double> seconds;
};
CvDetectBackgroundArgs read_cv_detect_background_args(json::Node n, json::Ctx c);

struct MulticamSyncOffsetsArgs {
  std::vector<std::string> mediaPaths;
  std::optional<double> maxLagSeconds;
};
MulticamSyncOffsetsArgs read_multicam_sync_offsets_args(json::Node n, json::Ctx c);

// One frame of an asset of the project's media, for automatic levels and white balance.
struct MeasureFrameColorArgs {
  std::string projectId;
  std::string mediaId;
  double seconds = 0;
};
MeasureFrameColorArgs read_measure_frame_color_args(json::Node n, json::Ctx c);

json::Result<std::optional<cv_analysis::CropRect>> run_cv_infer_subject_crop(const CvInferSubjectCropArgs& a);
json::Result<std::optional<cv_analysis::KeyBackground>> run_cv_detect_background(const CvDetectBackgroundArgs& a,
                                                                                   const AnalysisMedia& media);
json::Result<std::vector<double>> run_multicam_sync_offsets(const MulticamSyncOffsetsArgs& a);
// {"offsetsSeconds":[…]}, non-finite offsets as null.
std::string write_multicam_offsets(const std::vector<double>& offsets);

Answer cv_infer_subject_crop_command(CommandContext& c);
Answer cv_detect_background_command(CommandContext& c);
Answer multicam_sync_offsets_command(CommandContext& c);
Answer audio_preview_frame_command(CommandContext& c);
// {"black","white","meanLinear":[r,g,b]} of the frame at the time, or null when it has no
// opaque pixel.
Answer measure_frame_color_command(CommandContext& c);

}  // namespace desktop
