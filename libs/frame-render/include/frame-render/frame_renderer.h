#pragma once
// The frame renderer: a GPU context with the compositor built on it, and the one road from a
// project, a scene and a time to a tightly packed RGBA frame in main memory. Preview and export
// both render through render_project_frame, each with its own renderer.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/compositor.h"
#include "compositor-records/frame_failure.h"
#include "gpu/context.h"
#include "json/value.h"
#include "project-model/project.h"

namespace frame_render {

// A frame, or why it was not drawn and whether every later frame of its element shares that.
template <class T>
using RenderResult = compositor::FrameResult<T>;

// Media identifier -> local file path, as the caller received it.
using MediaPaths = std::map<std::string, std::string, std::less<>>;

struct OutputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Video decoded no larger than it can show at this size (scaled in ffmpeg), so that pipes,
  // uploads and passes shrink with the picture; an export keeps the decoders' full size.
  bool fit_decoding = false;
  // Every frame asked for once, in order (an export): the decoded pictures are kept only for
  // the layers of the frames in work, not in the frame cache the monitor scrubs through.
  bool frames_once = false;
};

// How a frame comes back to main memory.
enum class FrameLayout : std::uint8_t {
  Rgba,     // width * height * 4 bytes: RGBA rows from the top, no gaps
  // The planes of 4:2:0 YUV as an encoder takes them ("yuv420p"): BT.709 in limited range,
  // Y (width × height), then U, then V (width / 2 × height / 2 each), rows from the top, no
  // gaps; chroma made as ffmpeg's scaler makes it from RGB. Width and height even; alpha dropped.
  Yuv420p,
};
constexpr std::size_t frame_bytes(FrameLayout layout, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = std::size_t(width) * height;
  return layout == FrameLayout::Rgba ? pixels * 4 : pixels + 2 * (std::size_t(width / 2) * (height / 2));
}

struct RenderedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FrameLayout layout = FrameLayout::Rgba;
  std::vector<std::uint8_t> pixels;  // frame_bytes(layout, width, height)
};

// A renderer is used by one thread at a time; its GPU context may move between threads (every
// GPU call makes it current for its own duration).
struct FrameRenderer {
  // The context, then the compositor on it. A context failure: "failed to initialize GPU: {}"
  // with the context's error; a compositor whose shaders do not build reports the same way.
  static json::Result<std::shared_ptr<FrameRenderer>> create(gpu::GpuContextOptions options = {});

  FrameRenderer(gpu::GpuContext gpu, compositor::Compositor compositor)
      : gpu(std::move(gpu)), compositor(std::move(compositor)) {}

  gpu::GpuContext gpu;  // first: outlives the compositor's GPU objects
  compositor::Compositor compositor;
};

// Resolves the scene at `time` (microseconds), builds the compositor scene (uploading what
// changed), composites it and reads it back in `layout`. Blocks while the GPU works. No
// `output_size` renders at the scene's own canvas size. A `spare` buffer of the frame's size is
// filled as it is (no clearing), any other is resized. `prepared`, when given, is called once
// the scene is built: from then on the frame uses only its own renderer, not the decoders and
// caches that renderers share. Yuv420p at an odd size fails with "4:2:0 frames need an even
// width and height, not {w}x{h}". A failure is passing unless it says it lasts.
RenderResult<RenderedFrame> render_project_frame(const gpu::GpuContext& gpu, compositor::Compositor& compositor,
                                                   const project_model::Project& project, std::string_view scene_id,
                                                   std::int64_t time, const MediaPaths& media_paths,
                                                   std::optional<OutputSize> output_size,
                                                   std::vector<std::uint8_t> spare = {},
                                                   const std::function<void()>* prepared = nullptr,
                                                   FrameLayout layout = FrameLayout::Rgba);

// The same frame read back into memory the caller gives: `place(width, height)` answers room
// for frame_bytes(layout, width, height) bytes, which stays the caller's.
using FrameSink = std::function<std::uint8_t*(std::uint32_t width, std::uint32_t height)>;
RenderResult<bool> render_project_frame_to(const gpu::GpuContext& gpu, compositor::Compositor& compositor,
                                             const project_model::Project& project, std::string_view scene_id,
                                             std::int64_t time,
                                             const MediaPaths& media_paths, std::optional<OutputSize> output_size,
                                             const FrameSink& place, const std::function<void()>* prepared = nullptr,
                                             FrameLayout layout = FrameLayout::Rgba);

inline RenderResult<RenderedFrame> render_project_frame(FrameRenderer& renderer,
                                                          const project_model::Project& project,
                                                          std::string_view scene_id, std::int64_t time,
                                                          const MediaPaths& media_paths,
                                                          std::optional<OutputSize> output_size,
                                                          std::vector<std::uint8_t> spare = {},
                                                          const std::function<void()>* prepared = nullptr,
                                                          FrameLayout layout = FrameLayout::Rgba) {
  return render_project_frame(renderer.gpu, renderer.compositor, project, scene_id, time, media_paths,
                              output_size, std::move(spare), prepared, layout);
}

// Readback rows are padded to the GPU's copy alignment: ceil(width / 64) * 256 bytes.
constexpr std::uint32_t readback_bytes_per_row(std::uint32_t width) {
  return (width / 64 + (width % 64 != 0 ? 1 : 0)) * 256;
}

// The process-wide readback table, as tests see it: (device id, capacity) oldest first, and
// how many buffers it has created so far.
struct ReadbackTableState {
  std::vector<std::pair<std::uint64_t, std::size_t>> entries;
  std::uint64_t buffers_created = 0;
};
ReadbackTableState readback_table_state();

// Test hook: an error text raised inside the GPU error scope of the next frame, at the stage
// named ("compose" or "readback"). A hung GPU is the device's own hook.
void inject_gpu_error_for_tests(std::string stage, std::string text);

}  // namespace frame_render
