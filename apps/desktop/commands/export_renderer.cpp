#include "commands/export_commands.h"
#include "desktop-render/frame_renderer.h"

namespace desktop {
namespace ep = export_pipeline;

namespace {
// A frame renderer private to one export, at the export's own size.
class ExportFrameRenderer : public ep::ExportRenderer {
 public:
  explicit ExportFrameRenderer(std::shared_ptr<FrameRenderer> r) : renderer_(std::move(r)) {}
  compositor::Expected<ep::ExportFrame, std::string> render_frame(const ep::ExportFrameRequest& q) override {
    if (!media_paths_ready_) {  // the same map for every frame of a job
      media_paths_ = MediaPaths(q.media_paths.begin(), q.media_paths.end());
      media_paths_ready_ = true;
    }
    // A spare buffer of the frame's size is filled as it is: no clearing, no page faults.
    ep::ExportFrame frame{0, 0, q.spare ? std::move(*q.spare) : std::vector<std::uint8_t>()};
    auto done = render_project_frame_to(renderer_->gpu, renderer_->compositor, q.project, q.project_json, q.scene_id,
                                        q.time, media_paths_, OutputSize{q.width, q.height},
                                        [&frame](std::uint32_t w, std::uint32_t h) {
                                          frame.width = w;
                                          frame.height = h;
                                          frame.rgba.resize(std::size_t(w) * h * 4);
                                          return frame.rgba.data();
                                        });
    if (!done) return compositor::Err{done.error()};
    return frame;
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
