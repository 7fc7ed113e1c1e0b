// Frames drawn ahead: small textures of their own, composed as a frame of the monitor would be.
#include "frame-render/warm_up.h"

#include <vector>

#include "frame-render/element_bitmaps.h"
#include "render-resolve/effects.h"
#include "render-resolve/transitions.h"

namespace frame_render {
namespace {

// Sides that are not powers of two, as pictures' sides seldom are: a software rasteriser builds
// a program's fetches otherwise for those.
constexpr std::uint32_t kTitleW = 150, kTitleH = 38, kLogoW = 60, kLogoH = 45;

std::string picture_key(std::uint32_t w, std::uint32_t h) {
  return "warm-up:picture:" + std::to_string(w) + "x" + std::to_string(h);
}

void upload_once(FrameRenderer& r, const std::string& key, std::uint32_t w, std::uint32_t h, bool opaque) {
  if (r.compositor.has_texture(key)) return;
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<std::uint8_t>(i * 7);
    pixels[i + 1] = static_cast<std::uint8_t>(i * 3);
    pixels[i + 2] = 128;
    pixels[i + 3] = opaque ? 255 : static_cast<std::uint8_t>(i % 255);
  }
  upload_texture(r.gpu, r.compositor, key, pixels.data(), w, h, opaque);
}

compositor::TexturedLayer placed(std::string key, float cx, float cy, float w, float h) {
  compositor::TexturedLayer l;
  l.texture_key = std::move(key);
  l.center_x = cx;
  l.center_y = cy;
  l.width = w;
  l.height = h;
  return l;
}

}  // namespace

std::vector<WarmUpFrame> common_warm_up_frames() {
  // The monitor of a window at its usual size is about 640 pixels wide; playback halves it
  // when frames come late. The default blur (15) and the strongest (100).
  return {{640, 360, 15, true}, {640, 360, 100, false}, {320, 180, 100, true}, {320, 180, 15, false},
          {160, 90, 100, true}};
}

std::optional<std::string> draw_warm_up_frame(FrameRenderer& r, const WarmUpFrame& frame) {
  const std::uint32_t W = std::max<std::uint32_t>(frame.width, 16), H = std::max<std::uint32_t>(frame.height, 16);
  gpu::Device& device = *r.gpu.device;
  gpu::Device::CurrentGuard current(device);
  const std::string picture = picture_key(W, H);
  upload_once(r, picture, W, H, true);
  compositor::CompositorScene scene;
  scene.width = W;
  scene.height = H;
  scene.clear_color = {0, 0, 0, 1};
  compositor::TexturedLayer main = placed(picture, W / 2.0f, H / 2.0f, float(W), float(H));
  if (auto blur = render_resolve::gaussian_blur_passes(W, H, frame.blur); !blur.empty())
    main.effects.push_back(std::move(blur));
  scene.layers.emplace_back(std::move(main));
  if (frame.composition) {
    upload_once(r, "warm-up:title", kTitleW, kTitleH, false);
    upload_once(r, "warm-up:logo", kLogoW, kLogoH, false);
    // Pictures are decoded at once to twice the size they are drawn at: placed upright.
    compositor::TexturedLayer clip = placed(picture, W * 0.6f, H * 0.4f, W * 0.6f, H * 0.6f);
    clip.transitions.push_back({render_resolve::transition_pass("cross-dissolve", 0.5)});
    scene.layers.emplace_back(std::move(clip));
    scene.layers.emplace_back(placed("warm-up:title", W / 2.0f, H * 0.8f, W * 0.5f, W * 0.5f * kTitleH / kTitleW));
    scene.layers.emplace_back(placed("warm-up:logo", W * 0.1f, H * 0.1f, W * 0.08f, W * 0.06f));
  }
  device.push_error_scope();
  auto output = r.compositor.compose_frame(r.gpu, scene);
  // Waiting for the pixels is waiting for every program to have been built and run.
  std::optional<std::string> failure;
  if (!output) failure = output.error().text();
  else if (auto pixels = gpu::read_texture_rgba(r.gpu, *output); !pixels) failure = pixels.error();
  auto scope = device.pop_error_scope();
  if (!failure && scope) failure = scope;
  return failure;
}

}  // namespace frame_render
