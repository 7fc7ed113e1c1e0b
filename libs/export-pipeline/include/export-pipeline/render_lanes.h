#pragma once
// Export frames rendered side by side: several renderers, each with a GPU context of its own on
// a thread of its own, take the frames of a run in turn and hand them back in frame order.
// What frames share (the decoders, the media caches, the text engine) serves one frame at a
// time and in frame order: a frame is prepared only once the frame before it is, so every
// decoder still reads its file front to back, while the GPU work of neighbouring frames runs
// at the same time.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "export-pipeline/export_road.h"

namespace export_pipeline {

// How many renderers an export keeps busy on a machine of `hardware_threads`: a second one only
// where there are cores for its rasteriser beside the first one's and the encoder's.
std::uint32_t export_render_lanes(std::uint32_t hardware_threads);

// One frame as a lane made it: the picture and, when it is the solid fallback, why.
struct LaneFrame {
  ExportFrame frame;
  std::optional<compositor::FrameFailure> failure;
};

// Renders frame `index` of the run with a lane's renderer into `spare` (which it may take),
// calling `prepared` once the frame no longer needs what frames share. Called on the lane's
// thread; must not throw.
using LaneRender = std::function<LaneFrame(ExportRenderer& renderer, std::size_t index, std::vector<std::uint8_t>* spare,
                                           const std::function<void()>& prepared)>;

class RenderLanes {
 public:
  // Lane 0 renders with `first`; each of the other `lanes - 1` builds its own renderer with
  // `factory` on its own thread, and a lane whose renderer cannot be built takes no frames.
  // Throws std::system_error when not even lane 0's thread can be started.
  RenderLanes(std::unique_ptr<ExportRenderer> first, std::uint32_t lanes, const ExportRendererFactory& factory,
              std::size_t frame_total, LaneRender render);
  RenderLanes(const RenderLanes&) = delete;
  RenderLanes& operator=(const RenderLanes&) = delete;
  // Lets every lane finish the frame it is on, and joins them.
  ~RenderLanes();

  // The next frame in order, waiting for it. `spare` (pixels already written out) goes to a lane
  // for a later frame.
  LaneFrame next(std::vector<std::uint8_t> spare);
  // The lanes whose renderer was built (for reports and tests).
  std::uint32_t running() const;

 private:
  void run(std::uint32_t lane, std::unique_ptr<ExportRenderer> renderer, const ExportRendererFactory* factory);

  LaneRender render_;
  const std::size_t total_;
  const std::size_t window_;  // frames rendered or being rendered beyond the one wanted next
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_index_ = 0;  // the next frame to start
  std::size_t wanted_ = 0;      // the next frame to hand out
  bool preparing_ = false;      // a lane is preparing frame next_index_ - 1
  bool stopping_ = false;
  std::uint32_t running_ = 0;
  std::map<std::size_t, LaneFrame> done_;
  std::vector<std::vector<std::uint8_t>> spares_;
  std::vector<std::thread> threads_;
};

}  // namespace export_pipeline
