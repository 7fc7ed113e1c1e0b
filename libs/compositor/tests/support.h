#pragma once
// One GPU context and one compositor per test binary (building pipelines and each program's
// first draw cost time on the software renderer), and small helpers around them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compositor/compositor.h"

namespace compositor::testing {

using Pixels = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

gpu::GpuContext& ctx();
Compositor& comp();

// Uploads tight RGBA rows under `key` (a texture of w x h).
gpu::Texture put(const std::string& key, std::uint32_t w, std::uint32_t h, const Pixels& px);
gpu::Texture put_fill(const std::string& key, std::uint32_t w, std::uint32_t h, Rgba c);
Pixels solid(std::uint32_t w, std::uint32_t h, Rgba c);

// Composes the scene and reads the frame back; fails the test on a compositor error.
Pixels compose(const CompositorScene& scene);
Pixels read(const gpu::Texture& t);

Rgba at(const Pixels& px, std::uint32_t w, std::uint32_t x, std::uint32_t y);

// A full-frame, unrotated, opaque layer of `key`.
TexturedLayer full_layer(const std::string& key, std::uint32_t w, std::uint32_t h);
CompositorScene scene_of(std::uint32_t w, std::uint32_t h, std::vector<CompositorLayer> layers,
                         std::array<float, 4> clear = {0, 0, 0, 0});

// A texture of tight RGBA rows, registered nowhere.
gpu::Texture texture_of(std::uint32_t w, std::uint32_t h, const Pixels& px);
// One chain or one transition group recorded, submitted and read back; the renderer's error text
// otherwise.
Expected<Pixels, std::string> run_effects(const gpu::Texture& input, const std::vector<EffectPass>& passes,
                                          std::uint32_t w, std::uint32_t h);
Expected<Pixels, std::string> run_transition(const gpu::Texture& a, const gpu::Texture& b,
                                             const std::vector<TransitionPass>& passes, std::uint32_t w,
                                             std::uint32_t h);

// Largest per-channel difference.
int max_diff(const Pixels& a, const Pixels& b);

}  // namespace compositor::testing
