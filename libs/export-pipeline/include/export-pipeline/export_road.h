#pragma once
// The export road: one scene of a project rendered frame by frame into an ffmpeg encoder, the
// audio muxed afterwards, progress reported through a callback and cancellation read through a
// probe. A direct export (export_job.h) and a queued render job run this same road and differ
// only in where their reports go.
//
// The last pass writes a partial file beside the output, renamed over the output at the end:
// a cancelled or failed export leaves no file under the output's name, and an earlier file
// there stays as it was.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compositor-records/expected.h"
#include "compositor-records/frame_failure.h"
#include "export-pipeline/export_config.h"
#include "export-pipeline/export_error.h"
#include "export-pipeline/frame_clock.h"
#include "json/json.h"
#include "project-model/project.h"

namespace export_pipeline {

enum class RenderProgressKind : std::uint8_t { Started, Frame, Done, Failed, Canceled };

// One report of the road.
struct RenderProgress {
  RenderProgressKind kind = RenderProgressKind::Started;
  std::uint64_t frame_index = 0;  // Frame: zero-based
  std::uint64_t frame_total = 0;  // Started, Frame
  std::int64_t time = 0;          // Frame: the frame's tick
  double progress = 0;            // Frame: (frame_index + 1) / frame_total
  std::uint64_t bytes_written = 0;  // Done
  std::string message;              // Failed

  static RenderProgress of(RenderProgressKind k) {
    RenderProgress p;
    p.kind = k;
    return p;
  }
  static RenderProgress started(std::uint64_t total) {
    RenderProgress p = of(RenderProgressKind::Started);
    p.frame_total = total;
    return p;
  }
  static RenderProgress frame(std::uint64_t i, std::uint64_t total, std::int64_t t, double progress) {
    RenderProgress p = of(RenderProgressKind::Frame);
    p.frame_index = i, p.frame_total = total, p.time = t, p.progress = progress;
    return p;
  }
  static RenderProgress done(std::uint64_t bytes) {
    RenderProgress p = of(RenderProgressKind::Done);
    p.bytes_written = bytes;
    return p;
  }
  static RenderProgress failed(std::string m) {
    RenderProgress p = of(RenderProgressKind::Failed);
    p.message = std::move(m);
    return p;
  }
  static RenderProgress canceled() { return of(RenderProgressKind::Canceled); }
};

// What the renderer is asked for one frame. The references live for the call only.
struct ExportFrameRequest {
  const project_model::Project& project;
  const std::string& scene_id;
  std::int64_t time;
  const std::map<std::string, std::string>& media_paths;
  std::uint32_t width;
  std::uint32_t height;
  // The pixels of a frame already written out, which the renderer may take and fill instead of
  // fresh memory; null or empty when there is none.
  std::vector<std::uint8_t>* spare = nullptr;
  // To be called once the frame no longer needs what frames share (decoders, media caches),
  // before its GPU work: the next frame may then be prepared on another renderer. Null when
  // frames render one after another.
  const std::function<void()>* prepared = nullptr;
  // The encoder's input, which the frame comes in: Yuv420p only from a renderer that
  // renders_yuv420p().
  EncoderInput input = EncoderInput::Rgba;
};

// A renderer private to one export run, built and used on the road's own thread (its GPU
// context belongs to that thread). A failed frame leaves it usable for the next one.
class ExportRenderer {
 public:
  virtual ~ExportRenderer() = default;
  // The frame, or why not: the renderer's text, and whether the failure holds for every later
  // frame of its element (a picture that does not decode, a page refused for its time). A lasting
  // failure stops the export at once instead of rendering the rest of it in vain.
  virtual compositor::FrameResult<ExportFrame> render_frame(const ExportFrameRequest& request) = 0;
  // How many renderers of this kind may render one run's frames side by side, each built by the
  // factory on a thread of its own and used there (this one then moves to a thread of its own
  // too); 1: this one alone, on the road's thread.
  virtual std::uint32_t render_lanes() const { return 1; }
  // Whether it renders frames as the planes of 4:2:0 YUV when asked (ExportFrameRequest::input):
  // the encoder then reads them as they are, else it reads RGBA and converts them itself.
  virtual bool renders_yuv420p() const { return false; }
};

// Builds the renderer of one run, or answers why it cannot ("failed to initialize GPU: …").
using ExportRendererFactory = std::function<compositor::Expected<std::unique_ptr<ExportRenderer>, std::string>()>;

struct ExportRoadInput {
  std::string job_id;  // names the partial file
  std::string scene_id;
  std::string output_path;
  ExportConfig config;
  json::Value project;  // the document as the interface sent it
  std::map<std::string, std::string> media_paths;
};

using ProgressReport = std::function<void(const RenderProgress&)>;
using CancelProbe = std::function<bool()>;

// Runs the road on the calling thread to its end. Answers the size of the finished output, or
// the error: Cancelled when the probe stopped it, RenderFailed when frames fell back to the
// solid colour. The output path, the WAV and the scene's media files are checked before the
// first frame; no error leaves a file under the output's name.
compositor::Expected<std::uint64_t, ExportError> run_export_road(const ExportRoadInput& input,
                                                                 const ExportRendererFactory& renderer_factory,
                                                                 const CancelProbe& is_canceled,
                                                                 const ProgressReport& report);

}  // namespace export_pipeline
