/*
 * Test fixtures that render on a real device and bring the pixels back to the CPU as tight RGBA
 * bytes. The helpers share one lazily built context and one compositor, and the compositor's
 * initialiser calls ctx(), so the context is built first and destroyed last. Tests insert textures
 * by key, describe a scene and compose it, or drive the effect and transition renderers directly
 * through an encoder of their own. Read-back failures are recorded as test failures and yield an
 * empty buffer.
 */
#include "support.h"

#include <cstdlib>

namespace compositor::testing {

// Built on the first call and kept until exit. A failure aborts the whole binary, since there is
// no context to return a reference to.
gpu::GpuContext& ctx() {
  static gpu::GpuContext c = [] {
    auto r = gpu::create_gpu_context();
    if (!r) {
      std::fprintf(stderr, "no GPU context: %s\n", r.error().text().c_str());
      std::abort();
    }
    return *r;
  }();
  return c;
}

Compositor& comp() {
  static Compositor c = [] {
    auto r = Compositor::create(ctx());
    if (!r) {
      std::fprintf(stderr, "no compositor: %s\n", r.error().c_str());
      std::abort();
    }
    return std::move(*r);
  }();
  return c;
}

// px must hold w * h * 4 bytes: only its pointer is passed on, so the upload cannot see the
// vector's length.
gpu::Texture put(const std::string& key, std::uint32_t w, std::uint32_t h, const Pixels& px) {
  auto t = ctx().device->create_texture("compositor-test-texture", w, h, gpu::kRenderTargetUsage);
  gpu::upload_rgba(ctx(), t, px.data());
  comp().insert_texture(key, t);
  return t;
}

Pixels solid(std::uint32_t w, std::uint32_t h, Rgba c) {
  Pixels px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + i);
  return px;
}

gpu::Texture put_fill(const std::string& key, std::uint32_t w, std::uint32_t h, Rgba c) {
  return put(key, w, h, solid(w, h, c));
}

Pixels read(const gpu::Texture& t) {
  auto bytes = gpu::read_texture_rgba(ctx(), t);
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
  return bytes.ok() ? *bytes : Pixels{};
}

Pixels compose(const CompositorScene& scene) {
  auto frame = comp().compose_frame(ctx(), scene);
  EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error().text());
  if (!frame.ok()) return {};
  return read(*frame);
}

// For w = 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. Keep x below w: only the buffer's
// end is checked, so a larger x lands in a later row. Past the end, or on an empty buffer, the
// result is transparent black.
Rgba at(const Pixels& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
  if (i + 4 > px.size()) return {0, 0, 0, 0};
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TexturedLayer full_layer(const std::string& key, std::uint32_t w, std::uint32_t h) {
  TexturedLayer l;
  l.texture_key = key;
  l.center_x = static_cast<float>(w) / 2;
  l.center_y = static_cast<float>(h) / 2;
  l.width = static_cast<float>(w);
  l.height = static_cast<float>(h);
  return l;
}

CompositorScene scene_of(std::uint32_t w, std::uint32_t h, std::vector<CompositorLayer> layers,
                         std::array<float, 4> clear) {
  CompositorScene s;
  s.width = w;
  s.height = h;
  s.layers = std::move(layers);
  s.clear_color = clear;
  return s;
}

gpu::Texture texture_of(std::uint32_t w, std::uint32_t h, const Pixels& px) {
  auto t = ctx().device->create_texture("renderer-test-input", w, h, gpu::kRenderTargetUsage);
  gpu::upload_rgba(ctx(), t, px.data());
  return t;
}

Expected<Pixels, std::string> run_effects(const gpu::Texture& input, const std::vector<EffectPass>& passes,
                                          std::uint32_t w, std::uint32_t h) {
  gpu::CommandEncoder enc("renderer-test-encoder");
  auto out = effects::run_effect_chain(comp().effect_renderer(), ctx(), enc, input, passes, w, h);
  // Returns before the submit, so nothing recorded for a failed chain reaches the queue.
  if (!out) return Err{out.error().text()};
  // The passes are only recorded until this point; the read-back has to come after the submit to
  // see their output.
  ctx().queue().submit(enc.finish());
  EXPECT_EQ((*out)->width, w);
  EXPECT_EQ((*out)->height, h);
  return read(*out);
}

Expected<Pixels, std::string> run_transition(const gpu::Texture& a, const gpu::Texture& b,
                                             const std::vector<TransitionPass>& passes, std::uint32_t w,
                                             std::uint32_t h) {
  gpu::CommandEncoder enc("renderer-test-encoder");
  auto out = transitions::render_transition(comp().transition_renderer(), ctx(), enc, a, b, passes, w, h);
  if (!out) return Err{out.error().text()};
  ctx().queue().submit(enc.finish());
  return read(*out);
}

// Buffers of different sizes give 256, one more than two bytes can differ, so no tolerance up to
// 255 accepts them. Two empty buffers give 0.
int max_diff(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return 256;
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

}  // namespace compositor::testing
