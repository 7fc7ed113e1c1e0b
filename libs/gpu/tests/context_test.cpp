// The GPU layer on Mesa's software renderer: orientation of uploads, passes and readbacks,
// the "bgra8unorm" transfer mode, limits, error scopes and the bounded fence wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "gpu/context.h"

namespace {

using gpu::GpuContext;

// Built on the first call and then shared between tests, so whatever a test changes on the device,
// such as an open error scope or the simulated hang, must be undone before it returns. If creation
// fails, the whole test binary ends, as there is no context to refer to.
GpuContext& shared_context() {
  static GpuContext ctx = [] {
    auto c = gpu::create_gpu_context();
    if (!c) {
      ADD_FAILURE() << c.error().text();
      std::abort();
    }
    return *c;
  }();
  return ctx;
}

// Byte i is (i * 37 + 11) mod 256, which starts 11, 48, 85, 122. Since 37 is odd, no value repeats
// within 256 bytes, so in the small pictures used here (at most 64 bytes) a swapped row, column or
// channel changes the result. Alpha varies as well.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
  return px;
}

gpu::Texture upload(const GpuContext& ctx, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
  auto t = ctx.device->create_texture("gpu-test-texture", w, h, gpu::kRenderTargetUsage);
  gpu::upload_rgba(ctx, t, px.data());
  return t;
}

// Draws src into a new target of the same size and reads that back, so a comparison covers the
// pass as well as the transfers. A failed read is recorded with EXPECT, since ASSERT can't be used
// in a function that returns a value; the result is then empty.
std::vector<std::uint8_t> blit_and_read(const GpuContext& ctx, const gpu::Texture& src) {
  auto target = ctx.device->create_texture("gpu-test-target", src->width, src->height, gpu::kRenderTargetUsage);
  gpu::CommandEncoder enc("gpu-test-encoder");
  gpu::gpu_blit_pass(ctx, enc, src, target, "gpu-test-blit-pass");
  ctx.queue().submit(enc.finish());
  auto bytes = gpu::read_texture_rgba(ctx, target);
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
  return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

TEST(GpuContext, ReportsTheGlBackEndAndItsLimits) {
  auto& ctx = shared_context();
  EXPECT_EQ(ctx.texture_format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_STREQ(gpu::format_name(ctx.texture_format), "rgba8unorm");
  EXPECT_GE(ctx.device->max_texture_size(), 4096u);
  EXPECT_NE(ctx.device->renderer().find("llvmpipe"), std::string::npos) << ctx.device->renderer();
}

TEST(GpuContext, DeviceIdsAreUniquePerContext) {
  auto other = gpu::create_gpu_context();
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->device_id(), shared_context().device_id());
}

TEST(GpuContext, BlitReproducesAPatternWithItsAlphaExactly) {
  auto& ctx = shared_context();
  auto px = pattern(4, 4);
  EXPECT_EQ(blit_and_read(ctx, upload(ctx, 4, 4, px)), px);
}

TEST(GpuContext, RowZeroIsTheTopOfUploadsPassesAndReadbacks) {
  auto& ctx = shared_context();
  // red, green / blue, white
  std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(blit_and_read(ctx, upload(ctx, 2, 2, px)), px);
}

TEST(GpuContext, BgraModeSwapsOnUploadAndBackOnReadback) {
  auto bgra = gpu::create_gpu_context(gpu::GpuContextOptions{true});
  ASSERT_TRUE(bgra.ok());
  EXPECT_STREQ(gpu::format_name(bgra->texture_format), "bgra8unorm");
  std::vector<std::uint8_t> px = {10, 20, 30, 40};
  auto t = upload(*bgra, 1, 1, px);
  // The raw read skips the swap and shows the bytes as stored: 10, 20, 30, 40 went in, and red and
  // blue have changed places while green and alpha stayed.
  auto stored = gpu::read_texture_rgba(*bgra, t, /*raw=*/true);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, (std::vector<std::uint8_t>{30, 20, 10, 40}));
  auto back = gpu::read_texture_rgba(*bgra, t);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, px);
  // A pass sees the picture's own channels: a blit round-trips byte for byte.
  auto big = pattern(5, 3);
  EXPECT_EQ(blit_and_read(*bgra, upload(*bgra, 5, 3, big)), big);
}

TEST(GpuContext, GpuOffReportsNoAdapter) {
  setenv("VORNELO_GPU", "off", 1);
  auto c = gpu::create_gpu_context();
  // Unset before the first assertion, because a failed ASSERT leaves the test at once and later
  // contexts would then find the GPU still switched off.
  unsetenv("VORNELO_GPU");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text(), "No WebGPU adapter is available");
  // This error text needs no failing device: the error is built by hand. The extra parentheses
  // keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((gpu::GpuError{gpu::GpuError::Kind::DeviceRequestFailed, "EGL_BAD_MATCH"}.text()),
            "Failed to request a WebGPU device: EGL_BAD_MATCH");
}

TEST(GpuContext, LargeTargetRenders) {
  auto& ctx = shared_context();
  auto t = ctx.device->create_texture("gpu-test-large", 4096, 4096, gpu::kRenderTargetUsage);
  ctx.device->push_error_scope();
  gpu::CommandEncoder enc("gpu-test-encoder");
  enc.begin_render_pass("gpu-test-clear", t, {0.2, 0.4, 0.6, 1.0}).end();
  ctx.queue().submit(enc.finish());
  auto bytes = gpu::read_texture_rgba(ctx, t);
  // Popped before the ASSERT lines, so that an early return can't leave the scope open on the
  // shared device.
  EXPECT_EQ(ctx.device->pop_error_scope(), std::nullopt);
  ASSERT_TRUE(bytes.ok());
  ASSERT_EQ(bytes->size(), 4096u * 4096u * 4u);
  const std::size_t last = bytes->size() - 4;
  // The last pixel shows that the clear and the readback reached the far corner. Each channel is
  // the clear value times 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153.
  EXPECT_EQ((std::vector<std::uint8_t>(bytes->begin() + last, bytes->end())),
            (std::vector<std::uint8_t>{51, 102, 153, 255}));
}

TEST(GpuContext, ErrorScopeReturnsGlErrorsAsText) {
  auto& ctx = shared_context();
  ctx.device->push_error_scope();
  EXPECT_EQ(ctx.device->pop_error_scope(), std::nullopt);
  ctx.device->push_error_scope();
  const std::uint32_t too_big = ctx.device->max_texture_size() + 1;
  auto t = ctx.device->create_texture("gpu-test-too-big", too_big, 1, gpu::kRenderTargetUsage);
  auto err = ctx.device->pop_error_scope();
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
  // The error stays in its scope: a later scope is clean.
  ctx.device->push_error_scope();
  EXPECT_EQ(ctx.device->pop_error_scope(), std::nullopt);
}

// A deferred pipeline over a constant-colour fragment body, drawn once over a 4 x 4 target
// that starts blue; the bytes read back and what the open error scope collected.
struct DeferredDraw {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> scope_error;
};

DeferredDraw draw_deferred(const GpuContext& ctx, const gpu::RenderPipeline& p) {
  std::vector<std::uint8_t> blue(4 * 4 * 4);
  for (std::size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  auto target = upload(ctx, 4, 4, blue);
  // The scope opens after the upload and closes before the readback, so scope_error is about
  // encoding and submitting the draw, not about the transfers around it.
  ctx.device->push_error_scope();
  gpu::CommandEncoder enc("gpu-test-encoder");
  gpu::quad_pass(ctx, enc, "gpu-test-pass", target, p, {});
  ctx.queue().submit(enc.finish());
  DeferredDraw out;
  out.scope_error = ctx.device->pop_error_scope();
  auto bytes = gpu::read_texture_rgba(ctx, target);
  EXPECT_TRUE(bytes.ok());
  if (bytes.ok()) out.bytes = *bytes;
  return out;
}

// Nothing here checks whether the shaders compile; with a deferred pipeline that shows at the
// first draw or build_program call. fragment_label matters because the build error quotes it, and
// body must be GLSL statements that write frag_color.
gpu::RenderPipeline deferred(const GpuContext& ctx, const std::string& fragment_label, const std::string& body) {
  auto& d = *ctx.device;
  auto vs = d.create_shader_module("gpu-test-fullscreen-shader", gpu::ShaderStage::Vertex, gpu::fullscreen_vertex_glsl());
  auto fs = d.create_shader_module(fragment_label, gpu::ShaderStage::Fragment,
                                   std::string(gpu::kFragmentHeader) + "void main() { " + body + " }\n");
  return d.create_deferred_render_pipeline("gpu-test-pipeline", d.create_pipeline_layout("gpu-test-layout", {}), vs, fs);
}

TEST(GpuContext, DeferredPipelineBuildsItsProgramAtItsFirstDraw) {
  auto& ctx = shared_context();
  const std::string red = "frag_color = vec4(1.0, 0.0, 0.0, 1.0);";
  auto first = deferred(ctx, "gpu-test-red-shader", red);
  EXPECT_EQ(first->program, nullptr);
  auto drawn = draw_deferred(ctx, first);
  EXPECT_EQ(drawn.scope_error, std::nullopt);
  ASSERT_NE(first->program, nullptr);
  // Red at 255 and blue at 0 tell the draw from the blue the target started with. An empty
  // readback would skip the loop, but draw_deferred has already recorded that failure.
  for (std::size_t i = 0; i < drawn.bytes.size(); i += 4) {
    ASSERT_EQ(drawn.bytes[i], 255) << i;
    ASSERT_EQ(drawn.bytes[i + 2], 0) << i;
  }
  // The same texts built later, on demand, reuse the program the first draw linked.
  auto second = deferred(ctx, "gpu-test-red-shader", red);
  EXPECT_EQ(ctx.device->build_program(second), std::nullopt);
  EXPECT_EQ(second->program, first->program);
}

TEST(GpuContext, DeferredPipelineThatDoesNotBuildReportsItAtEveryDraw) {
  auto& ctx = shared_context();
  auto broken = deferred(ctx, "gpu-test-broken-shader", "frag_color = nope;");
  // Two rounds, because a failed build must be reported again at the second draw and not just
  // once.
  for (int frame = 0; frame < 2; ++frame) {
    auto drawn = draw_deferred(ctx, broken);
    ASSERT_TRUE(drawn.scope_error.has_value()) << frame;
    // The driver's own debug message may come first; ours names the shader and carries its log.
    const auto ours = drawn.scope_error->find("shader gpu-test-broken-shader did not build: ");
    ASSERT_NE(ours, std::string::npos) << *drawn.scope_error;
    EXPECT_NE(drawn.scope_error->find("nope", ours), std::string::npos) << *drawn.scope_error;
    // The pass draws nothing: the target keeps its blue.
    ASSERT_EQ(drawn.bytes.size(), 64u);
    EXPECT_EQ(drawn.bytes[0], 0);
    EXPECT_EQ(drawn.bytes[2], 255);
  }
  auto direct = ctx.device->build_program(broken);
  ASSERT_TRUE(direct.has_value());
  // rfind with position 0 matches only at the start: called directly, build_program returns the
  // message with nothing before it.
  EXPECT_EQ(direct->rfind("shader gpu-test-broken-shader did not build: ", 0), 0u);
  EXPECT_EQ(broken->program, nullptr);
}

TEST(GpuContext, FenceWaitIsBounded) {
  auto& ctx = shared_context();
  auto t = upload(ctx, 2, 2, pattern(2, 2));
  // The switch sits on the shared device, so it goes off again before the first assertion can
  // leave the test.
  ctx.device->simulate_hung_gpu_for_tests(true);
  auto r = gpu::read_texture_rgba(ctx, t);
  ctx.device->simulate_hung_gpu_for_tests(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timed out after 10 s");
  // The device stays usable.
  EXPECT_TRUE(gpu::read_texture_rgba(ctx, t).ok());
}

TEST(GpuContext, MovesBetweenThreadsAndReleasesDroppedObjects) {
  auto& ctx = shared_context();
  auto px = pattern(3, 2);
  gpu::Texture t = upload(ctx, 3, 2, px);
  std::vector<std::uint8_t> seen;
  // Joined at once, so seen and t, captured by reference, outlive the thread, and the context is
  // used by one thread at a time.
  std::thread([&] { seen = blit_and_read(ctx, t); }).join();
  EXPECT_EQ(seen, px);
  // Dropped on a thread where the context is not current: queued, released on next use.
  std::thread([t = std::move(t)]() mutable { t.reset(); }).join();
  EXPECT_EQ(blit_and_read(ctx, upload(ctx, 3, 2, px)), px);
}

}  // namespace
