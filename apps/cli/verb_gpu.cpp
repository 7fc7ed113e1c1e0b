// vornelo-cli gpu-info: the GPU context's back end, texture format, limit and renderer as one
// JSON object. vornelo-cli compose [--format bgra8unorm] --out FILE: a scene description on
// standard input composed on the GPU; the frame's tight RGBA rows (top row first) go to FILE
// and {"width":W,"height":H} to standard output.
#include <fstream>
#include <iostream>

#include "compositor/compositor.h"
#include "gpu/context.h"
#include "json/json.h"
#include "scene_description.h"
#include "verbs.h"

namespace cli {

// Refuses extra arguments with status 2 before a context is created; a context that cannot be
// created gives status 1 and leaves standard output empty.
int verb_gpu_info(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: vornelo-cli gpu-info\n";
    return 2;
  }
  auto ctx = gpu::create_gpu_context();
  if (!ctx) {
    std::cerr << ctx.error().text() << "\n";
    return 1;
  }
  json::Value v = json::Value::object();
  v["backend"] = "gl";
  v["textureFormat"] = gpu::format_name(ctx->texture_format);
  v["maxTextureSize"] = ctx->device->max_texture_size();
  v["renderer"] = ctx->device->renderer();
  std::cout << json::to_text(v) << "\n";
  return 0;
}

// Options are checked first, then the description is read, and only then is a GPU context created,
// so wrong usage returns 2 without waiting for input. Later failures return 1, and the size is
// printed only after the pixels have been written.
int verb_compose(const std::vector<std::string>& args) {
  std::string out_path;
  bool bgra = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out_path = args[++i];
    } else if (args[i] == "--format" && i + 1 < args.size() && (args[i + 1] == "bgra8unorm" || args[i + 1] == "rgba8unorm")) {
      // Either accepted name sets the flag, so the last --format wins: a later rgba8unorm turns an
      // earlier bgra8unorm off again.
      bgra = args[++i] == "bgra8unorm";
    } else {
      // An unknown option, a missing value or an unsupported format ends here. Clearing the path
      // sends them all to the usage text below, even when a valid --out came earlier.
      out_path.clear();
      break;
    }
  }
  if (out_path.empty()) {
    std::cerr << "usage: vornelo-cli compose [--format bgra8unorm] --out FILE\n";
    return 2;
  }
  auto description = read_scene_description(read_stdin());
  if (!description) {
    std::cerr << description.error() << "\n";
    return 1;
  }
  auto ctx = gpu::create_gpu_context(gpu::GpuContextOptions{bgra});
  if (!ctx) {
    std::cerr << ctx.error().text() << "\n";
    return 1;
  }
  auto compositor = compositor::Compositor::create(*ctx);
  if (!compositor) {
    std::cerr << "failed to initialize GPU: " << compositor.error() << "\n";
    return 1;
  }
  // This scope spans the uploads, the composition and the read-back. Each return before the final
  // pop has to pop it first, or push and pop would no longer balance.
  ctx->device->push_error_scope();
  for (const auto& [key, t] : description->textures) {
    auto pixels = texture_pixels(key, t);
    if (!pixels) {
      ctx->device->pop_error_scope();
      std::cerr << pixels.error() << "\n";
      return 1;
    }
    auto texture = ctx->device->create_texture("desktop-element-texture", t.width, t.height,
                                               gpu::kTextureBinding | gpu::kCopyDst);
    // The upload gets a bare pointer without a length, so the pixels must fill the width and
    // height the texture was created with.
    gpu::upload_rgba(*ctx, texture, pixels->data());
    compositor->insert_texture(key, texture);
  }
  const auto& scene = description->scene;
  auto frame = compositor->compose_frame(*ctx, scene);
  if (!frame) {
    ctx->device->pop_error_scope();
    std::cerr << frame.error().text() << "\n";
    return 1;
  }
  auto bytes = gpu::read_texture_rgba(*ctx, *frame);
  // Popped after the read-back so that its errors are caught too. A GPU error is reported ahead of
  // the read-back's own message.
  auto gpu_error = ctx->device->pop_error_scope();
  if (gpu_error) {
    std::cerr << "GPU error: " << *gpu_error << "\n";
    return 1;
  }
  if (!bytes) {
    std::cerr << bytes.error() << "\n";
    return 1;
  }
  std::ofstream out(out_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  if (!out) {
    std::cerr << "cannot write " << out_path << "\n";
    return 1;
  }
  std::cout << "{\"width\":" << scene.width << ",\"height\":" << scene.height << "}\n";
  return 0;
}

}  // namespace cli
