#include "base/cores.h"
#include "commands/export_commands.h"
#include "export-pipeline/render_lanes.h"
#include "frame-render/frame_renderer.h"

namespace desktop {
using frame_render::FrameLayout;
using frame_render::MediaPaths;
using frame_render::OutputSize;
using frame_render::render_project_frame;
namespace ep = export_pipeline;

namespace {
// A frame renderer private to one export, at the export's own size.
class ExportFrameRenderer : public ep::ExportRenderer {
 public:
  explicit ExportFrameRenderer(std::shared_ptr<FrameRenderer> r) : renderer_(std::move(r)) {}
  compositor::FrameResult<ep::ExportFrame> render_frame(const ep::ExportFrameRequest& q) override {
    if (!media_paths_ready_) {  // the same map for every frame of a job
      media_paths_ = MediaPaths(q.media_paths.begin(), q.media_paths.end());
      media_paths_ready_ = true;
    }
    // The writer's spare buffer: no fresh memory faulted in and cleared for every frame.
    const auto layout = q.input == ep::EncoderInput::Yuv420p ? FrameLayout::Yuv420p : FrameLayout::Rgba;
    auto f = render_project_frame(*renderer_, q.project, q.scene_id, q.time, media_paths_,
                                  OutputSize{q.width, q.height, false, true},
                                  q.spare ? std::move(*q.spare) : std::vector<std::uint8_t>(), q.prepared, layout);
    if (!f) return compositor::Err{std::move(f).error()};  // with its kind, as the renderer decided it
    return ep::ExportFrame{f->width, f->height, std::move(f->pixels), q.input};
  }
  // Converted on the GPU, where the frame already is.
  bool renders_yuv420p() const override { return true; }
  // Each renderer has a GPU context of its own, and frames share only what the road prepares
  // one frame at a time.
  std::uint32_t render_lanes() const override {
    return ep::export_render_lanes(base::usable_cores());
  }

 private:
  std::shared_ptr<FrameRenderer> renderer_;
  MediaPaths media_paths_;
  bool media_paths_ready_ = false;
};
}  // namespace

ep::ExportRendererFactory default_export_renderer_factory() {
  return []() -> compositor::Expected<std::unique_ptr<ep::ExportRenderer>, std::string> {
    auto r = FrameRenderer::create();
    if (!r) return compositor::Err{r.error()};
    return std::unique_ptr<ep::ExportRenderer>(std::make_unique<ExportFrameRenderer>(std::move(*r)));
  };
}

}  // namespace desktop
