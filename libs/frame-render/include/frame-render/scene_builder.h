#pragma once
// Scene building: the plan items whose span holds the frame time become compositor layers, each
// picture prepared and uploaded only when its content fingerprint changed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor-records/records.h"
#include "frame-render/frame_renderer.h"
#include "render-resolve/plan.h"

namespace frame_render {

RenderResult<compositor::CompositorScene> build_render_scene(
    const render_resolve::ScenePlan& plan, std::string_view scene_id, std::int64_t time,
    const project_model::Project& project, const MediaPaths& media_paths, compositor::Compositor& compositor,
    const gpu::GpuContext& gpu, std::optional<OutputSize> output_size);

// The video files the frame at `time` shows probed for their timing (side by side, those not
// probed before), without the GPU: what a frame can do while the renderer is busy elsewhere.
void probe_frame_media(const render_resolve::ScenePlan& plan, std::string_view scene_id, std::int64_t time,
                       const project_model::Project& project, const MediaPaths& media_paths, std::uint32_t width,
                       std::uint32_t height);

// The cover-and-crop of a blur backdrop: the resampled size and the crop origin.
struct CoverCrop {
  std::uint32_t resampled_width = 0, resampled_height = 0;
  std::uint32_t x = 0, y = 0;
};
CoverCrop cover_crop(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t frame_width,
                     std::uint32_t frame_height);

// Test hooks: what the builder did in its latest calls.
struct SceneBuildTrace {
  std::vector<std::string> uploads;            // texture keys uploaded, in order
  std::vector<double> video_seconds;           // times asked of the video reader
  std::vector<CoverCrop> backdrop_resamples;   // every cover-and-crop of a blur backdrop
  std::uint64_t text_fallbacks = 0;            // text items drawn as one pixel of their colour
};
void set_scene_build_trace(SceneBuildTrace* trace);  // null: off

}  // namespace frame_render
