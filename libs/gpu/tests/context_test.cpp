// The GPU layer on Mesa's software renderer: orientation of uploads, passes and readbacks,
// the "bgra8unorm" transfer mode, limits, error scopes and the bounded fence wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "gpu/context.h"

namespace {

using gpu::GpuContext;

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
  unsetenv("VORNELO_GPU");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text(), "No WebGPU adapter is available");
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
  EXPECT_EQ(ctx.device->pop_error_scope(), std::nullopt);
  ASSERT_TRUE(bytes.ok());
  ASSERT_EQ(bytes->size(), 4096u * 4096u * 4u);
  const std::size_t last = bytes->size() - 4;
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

TEST(GpuContext, FenceWaitIsBounded) {
  auto& ctx = shared_context();
  auto t = upload(ctx, 2, 2, pattern(2, 2));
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
  std::thread([&] { seen = blit_and_read(ctx, t); }).join();
  EXPECT_EQ(seen, px);
  // Dropped on a thread where the context is not current: queued, released on next use.
  std::thread([t = std::move(t)]() mutable { t.reset(); }).join();
  EXPECT_EQ(blit_and_read(ctx, upload(ctx, 3, 2, px)), px);
}

}  // namespace
