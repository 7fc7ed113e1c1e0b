// The frame render path: resolve, build, compose, read back through the process-wide table of
// readback buffers (one per device, at most two devices, buffers that only grow).
#include "frame-render/frame_renderer.h"

#include <cstring>
#include <mutex>

#include "base/guarded.h"
#include "frame-render/scene_builder.h"
#include "planar_yuv.h"
#include "render-resolve/plan.h"

namespace frame_render {
namespace {

constexpr const char* kReadbackLabel = "frame-render-readback";
constexpr std::size_t kMaxReadbackEntries = 2;

struct ReadbackEntry {
  // The device by identifier only: the table must not keep a dropped renderer's device alive.
  // The buffer releases its GL name through the GPU layer's deferred release.
  std::uint64_t device_id = 0;
  gpu::Buffer buffer;
  std::size_t capacity = 0;
  gpu::RenderPipeline planar_yuv;  // made at the device's first planar frame
};

struct ReadbackTable {
  std::vector<ReadbackEntry> entries;  // oldest first
  std::uint64_t buffers_created = 0;
};

// Never destroyed: threads of the blocking pool may still read back while the process ends,
// and the buffers must not be released into a GPU layer that is shutting down.
base::Guarded<ReadbackTable>& readback_table() {
  static auto* table = new base::Guarded<ReadbackTable>;
  return *table;
}

struct InjectedError {
  std::string stage, text;
};
std::mutex g_inject_lock;
std::optional<InjectedError> g_injected;

void raise_injected(gpu::Device& device, std::string_view stage) {
  std::lock_guard lock(g_inject_lock);
  if (g_injected && g_injected->stage == stage) {
    device.debug_message(g_injected->text);
    g_injected.reset();
  }
}

gpu::Buffer new_readback_buffer(gpu::Device& device, ReadbackTable& table, std::size_t size) {
  ++table.buffers_created;
  return device.create_buffer(kReadbackLabel, size, gpu::kMapRead | gpu::kCopyDst);
}

// What a readback of this device uses, taken out of the table: the table's lock is held only
// to find them, not while the GPU finishes the frame, so that renderers of other devices read
// back side by side. A device is used by one thread at a time, so its own entry is not.
struct ReadbackTools {
  gpu::Buffer buffer;
  gpu::RenderPipeline planar_yuv;
};

json::Result<ReadbackTools> readback_tools(const gpu::GpuContext& ctx, std::size_t needed, bool planar) {
  gpu::Device& device = *ctx.device;
  auto lock = readback_table().lock();
  if (lock.poisoned()) return json::Error{"readback scratch lock poisoned"};
  ReadbackTable& table = *lock;
  ReadbackEntry* entry = nullptr;
  for (auto& e : table.entries)
    if (e.device_id == ctx.device_id()) entry = &e;
  if (entry) {
    if (entry->capacity < needed) {
      entry->buffer = new_readback_buffer(device, table, needed);
      entry->capacity = needed;
    }
  } else {
    while (table.entries.size() >= kMaxReadbackEntries) table.entries.erase(table.entries.begin());
    table.entries.push_back({ctx.device_id(), new_readback_buffer(device, table, needed), needed, {}});
    entry = &table.entries.back();
  }
  if (planar && !entry->planar_yuv) entry->planar_yuv = planar_yuv_pipeline(ctx);
  return ReadbackTools{entry->buffer, entry->planar_yuv};
}

// Reads the frame back into the memory `place` gives for its size, straight from the mapped
// buffer with no copy in between: RGBA rows packed tightly, or the planes of 4:2:0 YUV made
// on the GPU first.
json::Result<bool> read_back(const gpu::GpuContext& ctx, const gpu::Texture& output, const FrameSink& place,
                               FrameLayout layout) {
  gpu::Device& device = *ctx.device;
  const std::uint32_t w = output->width, h = output->height;
  const bool planar = layout == FrameLayout::Yuv420p;
  if (planar && (w % 2 != 0 || h % 2 != 0))
    return json::Error{"4:2:0 frames need an even width and height, not " + std::to_string(w) + "x" +
                         std::to_string(h)};
  const std::uint32_t texels_per_row = planar ? planar_yuv_texels_per_row(w) : w;
  const std::uint32_t rows = planar ? h / 2 * 3 : h;
  const std::size_t bytes_per_row = readback_bytes_per_row(texels_per_row);
  auto tools = readback_tools(ctx, bytes_per_row * rows, planar);
  if (!tools) return json::Error{tools.error()};

  gpu::Device::CurrentGuard current(device);
  device.push_error_scope();
  gpu::CommandEncoder encoder("frame-render-readback-encoder");
  const gpu::Texture source = planar ? record_planar_yuv_pass(ctx, encoder, tools->planar_yuv, output) : output;
  encoder.copy_texture_to_buffer(source, tools->buffer, static_cast<std::uint32_t>(bytes_per_row));
  device.submit(encoder.finish());
  // The one hand-over from the mapping callback: at most one message per frame.
  std::optional<gpu::MapStatus> message;
  device.map_read(tools->buffer, [&message](gpu::MapStatus s) { message = s; });
  raise_injected(device, "readback");
  auto poll_failure = device.poll_wait();
  auto scope_error = device.pop_error_scope();
  if (poll_failure) return json::Error{"GPU poll failed during readback: " + *poll_failure};
  if (!message) return json::Error{"readback channel closed"};
  if (*message != gpu::MapStatus::Success) return json::Error{"buffer map failed: mapping was refused"};
  if (scope_error) return json::Error{"buffer map failed: " + *scope_error};

  const auto& mapped = tools->buffer->mapped_range();
  std::uint8_t* pixels = place(w, h);
  if (planar) {
    unpack_planar_yuv(mapped.data(), bytes_per_row, w, h, pixels);
  } else {
    const std::size_t tight = static_cast<std::size_t>(w) * 4;
    const bool swap = ctx.texture_format == gpu::TextureFormat::Bgra8Unorm;
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row = pixels + y * tight;
      std::memcpy(row, mapped.data() + y * bytes_per_row, tight);
      if (swap)
        for (std::size_t i = 0; i < tight; i += 4) std::swap(row[i], row[i + 2]);
    }
  }
  tools->buffer->unmap();
  return true;
}

}  // namespace

json::Result<std::shared_ptr<FrameRenderer>> FrameRenderer::create(gpu::GpuContextOptions options) {
  auto ctx = gpu::create_gpu_context(options);
  if (!ctx) return json::Error{"failed to initialize GPU: " + ctx.error().text()};
  auto comp = compositor::Compositor::create(*ctx);
  if (!comp) return json::Error{"failed to initialize GPU: " + comp.error()};
  return std::make_shared<FrameRenderer>(std::move(*ctx), std::move(*comp));
}

RenderResult<bool> render_project_frame_to(const gpu::GpuContext& gpu, compositor::Compositor& compositor,
                                             const project_model::Project& project, std::string_view scene_id,
                                             std::int64_t time,
                                             const MediaPaths& media_paths, std::optional<OutputSize> output_size,
                                             const FrameSink& place, const std::function<void()>* prepared,
                                             FrameLayout layout) {
  auto plan = render_resolve::resolve_scene_frame(project, scene_id);
  if (!plan) return json::Error{plan.error().message()};
  gpu::Device::CurrentGuard current(*gpu.device);
  auto scene = build_render_scene(*plan, scene_id, time, project, media_paths, compositor, gpu, output_size);
  if (!scene) return base::Err{std::move(scene).error()};
  if (prepared && *prepared) (*prepared)();

  gpu.device->push_error_scope();
  auto output = compositor.compose_frame(gpu, *scene);
  raise_injected(*gpu.device, "compose");
  auto scope_error = gpu.device->pop_error_scope();
  if (!output) return json::Error{"compositor render failed: " + output.error().text()};
  if (scope_error) return json::Error{"compositor render failed: " + *scope_error};

  auto read = read_back(gpu, *output, place, layout);
  if (!read) return json::Error{std::move(read).error()};
  return true;
}

RenderResult<RenderedFrame> render_project_frame(const gpu::GpuContext& gpu, compositor::Compositor& compositor,
                                                   const project_model::Project& project, std::string_view scene_id,
                                                   std::int64_t time, const MediaPaths& media_paths,
                                                   std::optional<OutputSize> output_size,
                                                   std::vector<std::uint8_t> spare,
                                                   const std::function<void()>* prepared, FrameLayout layout) {
  RenderedFrame frame;
  frame.layout = layout;
  frame.pixels = std::move(spare);
  auto done = render_project_frame_to(gpu, compositor, project, scene_id, time, media_paths, output_size,
                                      [&frame](std::uint32_t w, std::uint32_t h) {
                                        frame.width = w;
                                        frame.height = h;
                                        frame.pixels.resize(frame_bytes(frame.layout, w, h));
                                        return frame.pixels.data();
                                      },
                                      prepared, layout);
  if (!done) return base::Err{std::move(done).error()};
  return frame;
}

ReadbackTableState readback_table_state() {
  auto lock = readback_table().lock();
  ReadbackTableState s;
  if (lock.poisoned()) return s;
  for (auto& e : lock->entries) s.entries.emplace_back(e.device_id, e.capacity);
  s.buffers_created = lock->buffers_created;
  return s;
}

void inject_gpu_error_for_tests(std::string stage, std::string text) {
  std::lock_guard lock(g_inject_lock);
  g_injected = InjectedError{std::move(stage), std::move(text)};
}

}  // namespace frame_render
