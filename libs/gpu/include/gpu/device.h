#pragma once
// A small GPU object model over OpenGL 4.5 core on EGL: textures, samplers, buffers, bind
// groups, pipelines, command encoders that record passes as data, a queue that replays them,
// buffer mapping with a bounded fence wait, and error scopes.
//
// One Device owns one EGL context. The context is current on one thread at a time: every entry
// point takes a CurrentGuard (re-entrant on its thread), so a device may move between threads.
// Objects dropped while the context is not current on the dropping thread are released the next
// time it is.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace gpu {

class Device;
using DevicePtr = std::shared_ptr<Device>;

enum class TextureFormat : std::uint8_t { Rgba8Unorm, Bgra8Unorm };
const char* format_name(TextureFormat f);

// Usage bits, as the callers state them (GL needs none of them to work).
enum Usage : std::uint32_t {
  kCopySrc = 1,
  kCopyDst = 2,
  kTextureBinding = 4,
  kRenderAttachment = 8,
  kVertex = 16,
  kUniform = 32,
  kMapRead = 64,
};

// Base of every object: its label, and the device that releases its GL name.
struct Object {
  std::string label;
  std::weak_ptr<Device> device;
  std::uint32_t name = 0;  // the GL object name, 0 when GL has no object for it
};

struct TextureObject : Object {
  std::uint32_t width = 0, height = 0;
  std::uint32_t usage = 0;
  // Grows whenever the contents may change (a write, or a pass rendering into it), so that
  // results derived from a texture can tell whether they still hold.
  std::uint64_t generation = 0;
  // Every texel's alpha is 1, as its writer says (a picture without an alpha channel); a pass
  // rendering into it clears this.
  bool opaque = false;
  ~TextureObject();
};
using Texture = std::shared_ptr<TextureObject>;
// A default view is the texture itself: one level, one layer, the texture's format.
using TextureView = Texture;

struct SamplerObject : Object {
  bool linear = true;
  ~SamplerObject();
};
using Sampler = std::shared_ptr<SamplerObject>;

struct BufferObject : Object {
  std::size_t size = 0;
  std::uint32_t usage = 0;
  // A completed read mapping: the bytes of the whole buffer.
  std::vector<std::uint8_t> mapped;
  bool map_pending = false;
  ~BufferObject();
  // The mapped bytes (valid after the map callback reported success, until unmap).
  const std::vector<std::uint8_t>& mapped_range() const { return mapped; }
  // The storage stays for the next mapping of this buffer.
  void unmap() {}
};
using Buffer = std::shared_ptr<BufferObject>;

enum class BindingType : std::uint8_t { Texture, Sampler, UniformBuffer };

struct BindGroupLayoutObject : Object {
  std::vector<BindingType> entries;  // by binding number
};
using BindGroupLayout = std::shared_ptr<BindGroupLayoutObject>;

struct BindGroupEntry {
  std::uint32_t binding = 0;
  Texture texture;
  Sampler sampler;
  Buffer buffer;
};

struct BindGroupObject : Object {
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};
using BindGroup = std::shared_ptr<BindGroupObject>;

// Groups map onto fixed GL units group by group: the k-th texture binding of all groups in order
// is texture unit k (its group's sampler goes with it), the k-th uniform binding is
// uniform-buffer binding point k. Shaders declare these numbers with layout(binding = N).
struct PipelineLayoutObject : Object {
  std::vector<BindGroupLayout> groups;
  // unit[g][binding]: texture unit (textures and samplers) or uniform binding point.
  std::vector<std::vector<std::uint32_t>> unit;
};
using PipelineLayout = std::shared_ptr<PipelineLayoutObject>;

enum class ShaderStage : std::uint8_t { Vertex, Fragment };

struct ShaderModuleObject : Object {
  ShaderStage stage = ShaderStage::Fragment;
  std::shared_ptr<const std::string> source;
};
using ShaderModule = std::shared_ptr<ShaderModuleObject>;

struct ProgramObject : Object {
  ~ProgramObject();
};

// A program and the fixed state every pipeline of the system has: no blending, all channels
// written, triangle list, no culling, no depth or stencil, one sample.
// A deferred pipeline keeps its two stages until its program is built (at its first draw, or
// by Device::build_program); a program that failed keeps its message instead.
struct RenderPipelineObject : Object {
  std::shared_ptr<ProgramObject> program;
  PipelineLayout layout;
  ShaderModule vertex, fragment;
  std::string build_error;
};
using RenderPipeline = std::shared_ptr<RenderPipelineObject>;

// A rectangle of a target in pixels, rows counted from the top of the picture.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// What a pass does with its target's contents before it draws.
enum class LoadOp : std::uint8_t {
  Clear,     // cleared to the pass's colour
  Load,      // kept: the pass draws over what is there (and may read it, see reads_target)
  DontCare,  // left undefined: the draw writes every pixel of the area
};

// Recorded work.
struct RenderPassCommand {
  std::string label;
  Texture target;
  std::array<double, 4> clear{0, 0, 0, 0};
  LoadOp load = LoadOp::Clear;
  // Only this area is drawn (absent: the whole target).
  std::optional<PixelRect> area;
  // The fragment shader reads the target's own texel at its fragment: the earlier writes are
  // made visible to it first.
  bool reads_target = false;
  RenderPipeline pipeline;
  Buffer vertex_buffer;
  std::array<BindGroup, 4> groups;
  std::uint32_t vertex_count = 0, instance_count = 0;  // 0: clear only
};
struct CopyTextureToBufferCommand {
  Texture source;
  Buffer destination;
  std::uint32_t bytes_per_row = 0;
};
struct CopyTextureToTextureCommand {
  Texture source, destination;
};

class CommandEncoder;

// Records one render pass into its encoder.
class RenderPassEncoder {
 public:
  void set_pipeline(const RenderPipeline& p) { cmd_->pipeline = p; }
  void set_vertex_buffer(std::uint32_t slot, const Buffer& b) {
    (void)slot;
    cmd_->vertex_buffer = b;
  }
  void set_bind_group(std::uint32_t index, const BindGroup& g) { cmd_->groups.at(index) = g; }
  void draw(std::uint32_t vertices, std::uint32_t instances) {
    cmd_->vertex_count = vertices;
    cmd_->instance_count = instances;
  }
  void end() {}

 private:
  friend class CommandEncoder;
  explicit RenderPassEncoder(RenderPassCommand* c) : cmd_(c) {}
  RenderPassCommand* cmd_;
};

struct CommandBuffer {
  std::string label;
  std::vector<std::variant<RenderPassCommand, CopyTextureToBufferCommand, CopyTextureToTextureCommand>> commands;
};

class CommandEncoder {
 public:
  explicit CommandEncoder(std::string label) { buffer_.label = std::move(label); }
  // One colour attachment, cleared to `clear` and stored.
  RenderPassEncoder begin_render_pass(std::string label, const TextureView& target, std::array<double, 4> clear);
  // A pass that keeps or ignores the target's contents and draws only over `area`.
  RenderPassEncoder begin_render_pass(std::string label, const TextureView& target, LoadOp load,
                                      std::optional<PixelRect> area, bool reads_target);
  // Rows padded to bytes_per_row (a multiple of 256).
  void copy_texture_to_buffer(const Texture& source, const Buffer& destination, std::uint32_t bytes_per_row);
  // The whole of `source` into `destination`, of the same size: texels copied as they are.
  void copy_texture_to_texture(const Texture& source, const Texture& destination);
  CommandBuffer finish() { return std::move(buffer_); }
  std::size_t pass_count() const { return buffer_.commands.size(); }

 private:
  CommandBuffer buffer_;
};

// Counters a test can read.
struct DeviceStats {
  std::uint64_t textures_created = 0;
  std::uint64_t passes_run = 0;
  std::uint64_t submissions = 0;
  std::vector<std::string> last_submission_passes;  // labels, in order
};

enum class MapStatus : std::uint8_t { Success, Error };

class Device : public std::enable_shared_from_this<Device> {
 public:
  struct Options {
    bool bgra_transfers = false;  // test switch: behave as a "bgra8unorm" back end
  };
  // Opens the EGL display and a 4.5 core context. Errors: "no adapter" (empty detail) or the
  // EGL error of the refused context.
  struct OpenError {
    bool no_adapter = true;
    std::string detail;
  };
  static base::Result<DevicePtr, OpenError> open(Options options);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  std::uint64_t id() const { return id_; }
  TextureFormat texture_format() const { return format_; }
  std::uint32_t max_texture_size() const { return max_texture_size_; }
  const std::string& renderer() const { return renderer_; }

  Texture create_texture(std::string label, std::uint32_t width, std::uint32_t height, std::uint32_t usage);
  Sampler create_sampler(std::string label, bool linear);
  Buffer create_buffer(std::string label, std::size_t size, std::uint32_t usage);
  Buffer create_buffer_init(std::string label, const void* data, std::size_t size, std::uint32_t usage);
  BindGroupLayout create_bind_group_layout(std::string label, std::vector<BindingType> entries);
  BindGroup create_bind_group(std::string label, const BindGroupLayout& layout, std::vector<BindGroupEntry> entries);
  PipelineLayout create_pipeline_layout(std::string label, std::vector<BindGroupLayout> groups);
  ShaderModule create_shader_module(std::string label, ShaderStage stage, std::shared_ptr<const std::string> glsl);
  ShaderModule create_shader_module(std::string label, ShaderStage stage, std::string glsl) {
    return create_shader_module(std::move(label), stage, std::make_shared<const std::string>(std::move(glsl)));
  }
  // A failed compile or link: "shader {label} did not build: {driver log}". Pipelines whose two
  // stages have the same texts share one GL program.
  base::Result<RenderPipeline, std::string> create_render_pipeline(std::string label, const PipelineLayout& layout,
                                                               const ShaderModule& vertex,
                                                               const ShaderModule& fragment);
  // The same pipeline with its program built when first needed: a draw with a program that does
  // not build draws nothing and reports the message above to the open error scope.
  RenderPipeline create_deferred_render_pipeline(std::string label, const PipelineLayout& layout,
                                                 const ShaderModule& vertex, const ShaderModule& fragment);
  // Builds a deferred pipeline's program now (nothing when built); the failure text as above.
  std::optional<std::string> build_program(const RenderPipeline& pipeline);

  // Queue. write_texture takes rows of bytes_per_row bytes in the transfer order of the
  // device's format (RGBA, or BGRA in the "bgra8unorm" mode).
  void write_texture(const Texture& texture, const void* data, std::size_t bytes_per_row);
  void submit(CommandBuffer buffer);

  // Buffer mapping: the callback runs from poll() once the GPU has finished the work submitted
  // before this call.
  void map_read(const Buffer& buffer, std::function<void(MapStatus)> callback);
  // Waits for every pending mapping, at most the bound (10 s) for each; on expiry the pending
  // callbacks get MapStatus::Error and the answer is "timed out after 10 s".
  std::optional<std::string> poll_wait();

  // Error scopes: GL errors and debug messages raised in between come back as text.
  void push_error_scope();
  std::optional<std::string> pop_error_scope();

  DeviceStats stats() const;

  // Introspection for tests: the byte size and member offsets of a uniform block of a linked
  // pipeline's program (size -1 when the block is absent).
  struct BlockLayout {
    int size = -1;
    std::map<std::string, int> offsets;
  };
  BlockLayout uniform_block_layout(const RenderPipeline& pipeline, const std::string& block);

  // Test hook: stands in for a GPU that never signals its fences.
  void simulate_hung_gpu_for_tests(bool hung) { simulate_hang_ = hung; }

  // Makes the context current on this thread for the guard's life (re-entrant).
  class CurrentGuard {
   public:
    explicit CurrentGuard(Device& d);
    ~CurrentGuard();
    CurrentGuard(const CurrentGuard&) = delete;
    CurrentGuard& operator=(const CurrentGuard&) = delete;

   private:
    Device& d_;
  };

  // Releases (or queues) a GL name; called by object destructors.
  enum class NameKind : std::uint8_t { Texture, Sampler, Buffer, Program };
  void release(NameKind kind, std::uint32_t name);
  // A dropped texture's storage is kept for the next texture of its size (fresh allocations
  // of frame-sized memory are what a software renderer pays most for); GL orders every use of
  // a recycled name after the work already submitted with it.
  void recycle_texture(std::uint32_t name, std::uint32_t width, std::uint32_t height);

  // A readback buffer of `size` bytes kept for reuse (one per size), and its storage.
  Buffer readback_buffer(std::size_t size);
  void debug_message(std::string text);  // from the GL debug callback

 private:
  Device() = default;
  void make_current();
  void flush_releases();
  void run_pass(const RenderPassCommand& pass);
  void run_copy(const CopyTextureToBufferCommand& copy);
  void run_copy(const CopyTextureToTextureCommand& copy);
  std::uint32_t compile(const ShaderModule& module, std::string* log);

  std::uint64_t id_ = 0;
  TextureFormat format_ = TextureFormat::Rgba8Unorm;
  bool bgra_ = false;
  std::uint32_t max_texture_size_ = 0;
  std::string renderer_;
  void* display_ = nullptr;
  void* context_ = nullptr;

  std::recursive_mutex lock_;
  std::thread::id current_thread_{};
  int current_depth_ = 0;

  std::mutex release_lock_;
  std::vector<std::pair<NameKind, std::uint32_t>> pending_releases_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> spare_textures_;
  std::map<std::size_t, Buffer> readback_buffers_;

  std::uint32_t framebuffer_ = 0;
  std::uint32_t vertex_array_ = 0;
  std::map<std::string, std::uint32_t, std::less<>> shaders_;  // by stage tag + source
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::weak_ptr<ProgramObject>> programs_;

  struct PendingMap {
    Buffer buffer;
    std::function<void(MapStatus)> callback;
    void* fence;
  };
  std::vector<PendingMap> pending_maps_;

  std::vector<std::vector<std::string>> error_scopes_;
  std::vector<std::string> uncaptured_;

  DeviceStats stats_;
  bool simulate_hang_ = false;
};

}  // namespace gpu
