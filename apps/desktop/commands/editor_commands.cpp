// render_init and render_frame.
#include "commands/editor_commands.h"

#include <cstring>
#include <mutex>

#include "desktop-render/frame_renderer.h"
#include "desktop/app_state.h"
#include "desktop/records.h"
#include "desktop/runtime.h"
#include "desktop/state_manager.h"

namespace desktop {

namespace {
// Held while a preview renderer is built; taken for good when the process ends.
std::timed_mutex render_init_gate;
}  // namespace

bool stop_render_inits(std::chrono::milliseconds wait) {
  // Called once per exit hook; the gate is taken only once, by whichever call comes first.
  static std::mutex once;
  static bool taken = false;
  std::lock_guard<std::mutex> hold(once);
  if (!taken) taken = render_init_gate.try_lock_for(wait);
  return taken;
}

Answer render_init_command(CommandContext& c) {
  AppState& state = *c.state;
  {
    auto slot = state.render_state.lock();
    if (slot.poisoned()) return Answer::error(kRenderStatePoisoned);
    if (*slot) return Answer::json("null");  // never a second GPU context
  }
  // Built without the lock; the GPU layer releases the context from this thread after every
  // call, so the renderer can be stored for other threads as it is.
  std::unique_lock<std::timed_mutex> building(render_init_gate);
  auto built = FrameRenderer::create();
  building.unlock();
  if (!built) return Answer::error(built.error());
  auto slot = state.render_state.lock();
  if (slot.poisoned()) return Answer::error(kRenderStatePoisoned);
  if (!*slot) *slot = std::move(*built);  // the first renderer stored wins
  return Answer::json("null");
}

jsonio::Result<std::string> render_frame_native(const AppHandle& app, const RenderFrameArgs& args) {
  auto state = app ? app->state.try_get<AppState>() : nullptr;
  if (!state) throw std::runtime_error("the application state is not available");
  if (args.project.is_null()) return jsonio::Error{"project is required for native render"};
  auto project = project_model::deserialize_project_from_ref(args.project);
  if (!project) return jsonio::Error{"invalid project: " + project.error()};
  MediaPaths media_paths(args.mediaPaths.begin(), args.mediaPaths.end());
  RenderedFrame frame;
  {
    auto slot = state->render_state.lock();
    if (slot.poisoned()) return jsonio::Error{kRenderStatePoisoned};
    if (!*slot) return jsonio::Error{"render not initialized \u2014 call render_init first"};
    FrameRenderer& renderer = **slot;
    // Current on this thread for the whole frame, released at its end.
    gpu::Device::CurrentGuard current(*renderer.gpu.device);
    auto rendered = render_project_frame(renderer, *project, args.project, project->currentSceneId,
                                         args.mediaTimeTicks, media_paths, std::nullopt);
    if (!rendered) return jsonio::Error{rendered.error()};
    frame = std::move(*rendered);
  }
  std::string out(8 + frame.pixels.size(), '\0');
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((frame.width >> (8 * i)) & 0xff);
    out[4 + i] = static_cast<char>((frame.height >> (8 * i)) & 0xff);
  }
  if (!frame.pixels.empty()) std::memcpy(out.data() + 8, frame.pixels.data(), frame.pixels.size());
  return out;
}

Answer render_frame_command(CommandContext& c) {
  // Shared, not copied: the project document can be large.
  std::shared_ptr<const RenderFrameArgs> args = record_arg<RenderFrameArgs>(c.args, 0);
  Runtime& runtime = c.app && c.app->runtime ? *c.app->runtime : Runtime::shared();
  AppHandle app = c.app;
  auto outcome = runtime.run_blocking([app, args] { return render_frame_native(app, *args); });
  if (!outcome) return Answer::error("render frame task failed: " + outcome.error());
  if (!*outcome) return Answer::error(outcome->error());
  return Answer::bytes(std::move(*outcome).value());
}

}  // namespace desktop
