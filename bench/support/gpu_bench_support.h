#pragma once
// What the GPU benchmarks share: running ffmpeg and other programs (no shell), reading a file,
// a GPU context with a compositor and its textures, full-frame layers, and one composed frame
// read back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "compositor/compositor.h"
#include "gpu/context.h"
#include "process/process.h"

extern char** environ;

namespace bench_support {

// Runs a program with extra environment entries (before this process's own, so they win),
// standard input from /dev/null and its output on ours; true on exit status 0.
inline bool run(std::vector<std::string> args, const std::vector<std::string>& env_extra = {}) {
  process::SpawnOptions o;
  o.program = args.front();
  o.args.assign(args.begin() + 1, args.end());
  std::vector<std::string> env(env_extra);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  o.env = std::move(env);
  o.out = process::Stdio::Inherit;
  o.err = process::Stdio::Inherit;
  int err = 0;
  auto r = process::run_captured(std::move(o), err);
  return r && r->status.success();
}

inline bool ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  return run(std::move(args));
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Gpu {
  gpu::GpuContext ctx;
  compositor::Compositor comp;
};

// A context and compositor with each picture (w x h RGBA) registered under its key; the
// process ends when there is no GPU.
inline Gpu* make_gpu(const std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>>& pictures,
                     std::uint32_t w, std::uint32_t h) {
  auto ctx = gpu::create_gpu_context();
  if (!ctx) {
    std::cerr << ctx.error().text() << "\n";
    std::exit(1);
  }
  auto comp = compositor::Compositor::create(*ctx);
  if (!comp) {
    std::cerr << comp.error() << "\n";
    std::exit(1);
  }
  auto* state = new Gpu{*ctx, std::move(*comp)};
  for (const auto& [key, bytes] : pictures) {
    auto t = state->ctx.device->create_texture("desktop-element-texture", w, h, gpu::kTextureBinding | gpu::kCopyDst);
    gpu::upload_rgba(state->ctx, t, bytes->data());
    state->comp.insert_texture(key, t);
  }
  return state;
}

inline compositor::TexturedLayer full_layer(const std::string& key, std::uint32_t w, std::uint32_t h) {
  compositor::TexturedLayer l;
  l.texture_key = key;
  l.center_x = w / 2.0f;
  l.center_y = h / 2.0f;
  l.width = static_cast<float>(w);
  l.height = static_cast<float>(h);
  return l;
}

inline void compose_and_read(Gpu& g, const compositor::CompositorScene& scene) {
  auto frame = g.comp.compose_frame(g.ctx, scene);
  if (!frame) throw std::runtime_error(frame.error().text());
  auto bytes = gpu::read_texture_rgba(g.ctx, *frame);
  if (!bytes) throw std::runtime_error(bytes.error());
  benchmark::DoNotOptimize(bytes->data());
}

}  // namespace bench_support
