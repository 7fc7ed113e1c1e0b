/*
 * Answers the editor's picture and sound measurements: subject crop, key background, frame colour,
 * multicam offsets and a block of preview audio. Each command takes its argument record, gets
 * pixels or sound from the request or from media files, and passes them to an analysis library.
 * For crop, background and multicam the work sits in run_ functions that need no command context,
 * and the commands only turn their results into answers. Finding nothing is a successful empty
 * result there, kept apart from an error.
 */
#include "frame_analysis_commands.h"

#include "audio-analysis/audio_preview.h"
#include "commands/repair_commands.h"
#include "cv-analysis/color_measure.h"
#include "desktop/records.h"
#include "json/fields.h"
#include "audio-decode/waveform.h"
#include "project-model/project.h"

namespace desktop {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
using SC = CvInferSubjectCropArgs;
constexpr Field<SC> kCrop[] = {
    {"frames", P::Required, [](SC& r, Node n, Ctx c) { r.frames = cv_analysis::read_cv_frames(n, c); }},
    {"targetAspect", P::Defaulted, S<&SC::targetAspect>},
};
constexpr json::Record<SC> kCropRecord{"CvInferSubjectCropArgs", kCrop};

using BG = CvDetectBackgroundArgs;
// Neither source of pixels is required by the table. Which one is used, and what happens when both
// are missing, is decided in run_cv_detect_background.
constexpr Field<BG> kBackground[] = {
    {"rgba", P::Defaulted, [](BG& r, Node n, Ctx c) { r.rgba = cv_analysis::read_byte_list(n, c); }},
    {"width", P::Defaulted, U32<&BG::width>},
    {"height", P::Defaulted, U32<&BG::height>},
    {"mediaPath", P::Optional, S<&BG::mediaPath>},
    {"seconds", P::Optional, F64<&BG::seconds>},
};
constexpr json::Record<BG> kBackgroundRecord{"CvDetectBackgroundArgs", kBackground};

using MC = MulticamSyncOffsetsArgs;
constexpr Field<MC> kMulticam[] = {
    {"mediaPaths", P::Required,
     [](MC& r, Node n, Ctx c) { r.mediaPaths = json::read_list(n, c, json::read_string); }},
    {"maxLagSeconds", P::Optional, F64<&MC::maxLagSeconds>},
};
constexpr json::Record<MC> kMulticamRecord{"MulticamSyncOffsetsArgs", kMulticam};

using MF = MeasureFrameColorArgs;
constexpr Field<MF> kMeasure[] = {
    {"projectId", P::Required, S<&MF::projectId>},
    {"mediaId", P::Required, S<&MF::mediaId>},
    {"seconds", P::Defaulted, F64<&MF::seconds>},
};
constexpr json::Record<MF> kMeasureRecord{"MeasureFrameColorArgs", kMeasure};

// In seconds, and used only when the request gives no maxLagSeconds.
constexpr double kDefaultMaxLagSeconds = 5.0;
}  // namespace

CvInferSubjectCropArgs read_cv_infer_subject_crop_args(Node n, Ctx c) { return json::read_record(n, c, kCropRecord); }
CvDetectBackgroundArgs read_cv_detect_background_args(Node n, Ctx c) {
  return json::read_record(n, c, kBackgroundRecord);
}
MeasureFrameColorArgs read_measure_frame_color_args(Node n, Ctx c) { return json::read_record(n, c, kMeasureRecord); }
MulticamSyncOffsetsArgs read_multicam_sync_offsets_args(Node n, Ctx c) {
  return json::read_record(n, c, kMulticamRecord);
}

// No frames means no crop, not an error. Otherwise the frames are joined into one buffer before
// the search.
json::Result<std::optional<cv_analysis::CropRect>> run_cv_infer_subject_crop(const CvInferSubjectCropArgs& a) {
  using R = std::optional<cv_analysis::CropRect>;
  if (a.frames.empty()) return R{};
  auto joined = join_frames(a.frames);
  if (!joined) return json::Error{joined.error()};
  // The joined buffer has a single width and height for all its frames, so the frame count is
  // passed along to tell how many it holds.
  return cv_analysis::infer_subject_crop(joined->pixels, joined->width, joined->height, a.frames.size(), a.targetAspect);
}

// The media reader is a parameter, so the caller decides where frames come from; the command
// passes the shared analysis_media().
json::Result<std::optional<cv_analysis::KeyBackground>> run_cv_detect_background(const CvDetectBackgroundArgs& a,
                                                                                   const AnalysisMedia& media) {
  using R = std::optional<cv_analysis::KeyBackground>;
  // Pixels sent with the request win over mediaPath, which is then not opened. Their width and
  // height are passed on as sent.
  if (!a.rgba.empty()) return cv_analysis::detect_key_background(a.rgba, a.width, a.height);
  if (!a.mediaPath) return R{};
  // A path without a time reads the frame at 0 seconds. The size then comes from the decoded
  // frame, and the request's width and height are ignored.
  auto frame = media.read_video_frame_at(*a.mediaPath, a.seconds.value_or(0.0));
  if (!frame) return json::Error{frame.error()};
  return cv_analysis::detect_key_background(frame->rgba, frame->width, frame->height);
}

json::Result<std::vector<double>> run_multicam_sync_offsets(const MulticamSyncOffsetsArgs& a) {
  // There is nothing to compare with fewer than two files, so none is opened: no paths give an
  // empty list, and one path gives a single offset of 0.
  if (a.mediaPaths.size() < 2) return std::vector<double>(a.mediaPaths.size(), 0.0);
  return audio_decode::compute_multicam_offsets(a.mediaPaths, a.maxLagSeconds.value_or(kDefaultMaxLagSeconds));
}

// Keeps the order of the offsets, so the page can match them to its list by index. An empty list
// gives an empty array.
std::string write_multicam_offsets(const std::vector<double>& offsets) {
  std::string out;
  {
    // The inner block ends the writer's life before the text it writes into is returned.
    json::Writer w(out);
    w.open_object().key("offsetsSeconds").open_array();
    for (double o : offsets) w.f64(o);
    w.close_array().close_object();
  }
  return out;
}

Answer cv_infer_subject_crop_command(CommandContext& c) {
  auto r = run_cv_infer_subject_crop(*record_arg<CvInferSubjectCropArgs>(c.args, 0));
  if (!r) return Answer::error(r.error());
  return Answer::json(cv_analysis::write_crop_rect(*r));
}

Answer cv_detect_background_command(CommandContext& c) {
  // The record must outlive the call, as the function reads it by reference; the temporary lasts
  // until the end of this full expression.
  auto r = run_cv_detect_background(*record_arg<CvDetectBackgroundArgs>(c.args, 0), analysis_media());
  if (!r) return Answer::error(r.error());
  return Answer::json(cv_analysis::write_key_background(*r));
}

Answer multicam_sync_offsets_command(CommandContext& c) {
  auto r = run_multicam_sync_offsets(*record_arg<MulticamSyncOffsetsArgs>(c.args, 0));
  if (!r) return Answer::error(r.error());
  return Answer::json(write_multicam_offsets(*r));
}

Answer measure_frame_color_command(CommandContext& c) {
  const auto& a = *record_arg<MeasureFrameColorArgs>(c.args, 0);
  // The request names a project and a media id, not a file, so the path comes from the project's
  // own media entry. An entry that cannot be found ends the command before any decoding.
  auto entry = project_media_entry(c.app, a.projectId, a.mediaId);
  if (!entry) return Answer::error(entry.error());
  // Times before the start are raised to 0, so -0.5 reads the first frame. With 0.0 as the first
  // argument, std::max also turns a NaN into 0.
  auto frame = analysis_media().read_video_frame_at(entry->localPath, std::max(0.0, a.seconds));
  if (!frame) return Answer::error(frame.error());
  return Answer::json(cv_analysis::write_color_measure(
      cv_analysis::measure_frame_color(frame->rgba, frame->width, frame->height)));
}

// Renders one block of the timeline's sound from the project sent with the request, and answers it
// as raw bytes instead of JSON.
Answer audio_preview_frame_command(CommandContext& c) {
  const auto& a = *record_arg<AudioPreviewFrameArgs>(c.args, 0);
  // Tested before the project is read, so a missing project gets its own message and not the one
  // for an invalid project.
  if (a.project.is_null()) return Answer::error("project is required for native audio preview");
  auto project = project_model::deserialize_project_from_ref(a.project);
  if (!project) return Answer::error("invalid project: " + project.error());
  // Filled by position: time, frame index, then sample count. The order must follow the fields of
  // AudioPreviewRequest.
  const audio_analysis::AudioPreviewRequest request{a.mediaTimeTicks, a.frameIndex, a.frameSamples};
  auto f = audio_analysis::render_audio_preview_frame(*project, a.mediaPaths, request,
                                                      audio_analysis::cached_preview_decoder());
  if (!f) return Answer::error(f.error());
  return Answer::bytes(audio_analysis::preview_frame_bytes(*f));
}

}  // namespace desktop
