// render_init and render_frame.
#include "commands/preview_commands.h"

#include "commands/preview_projects.h"

#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "frame-render/frame_renderer.h"
#include "frame-render/scene_builder.h"
#include "frame-render/warm_up.h"
#include "render-resolve/plan.h"
#include "desktop/answer_bytes.h"
#include "desktop/app_state.h"
#include "desktop/records.h"
#include "desktop/runtime.h"
#include "desktop/shutting_down.h"
#include "desktop/state_manager.h"

namespace desktop {
using frame_render::MediaPaths;
using frame_render::OutputSize;
using frame_render::render_project_frame_to;

namespace {
// Held while a preview renderer is built. Once the end of the process has begun, `closed` says
// no other build starts: a build in progress is waited for, a later one is refused at once
// instead of waiting on a gate nobody will open.
std::timed_mutex render_init_gate;
std::atomic<bool> render_inits_closed{false};
constexpr const char* kRenderInitsClosed = "the program is shutting down: the preview is not started";
}  // namespace

bool stop_render_inits(std::chrono::milliseconds wait) {
  std::unique_lock<std::timed_mutex> building(render_init_gate, std::defer_lock);
  if (!building.try_lock_for(wait)) {
    render_inits_closed.store(true);
    return false;
  }
  render_inits_closed.store(true);
  return true;
}

void reopen_render_inits_for_tests() { render_inits_closed.store(false); }

Answer render_init_command(CommandContext& c) {
  AppState& state = *c.state;
  // Stored already: not waited for behind a frame drawn ahead that holds it now.
  if (state.renderer_stored.load() && !render_inits_closed.load()) return Answer::json("null");
  {
    auto slot = state.render_state.lock();
    if (slot.poisoned()) return Answer::error(kRenderStatePoisoned);
    if (*slot) return Answer::json("null");  // never a second GPU context
  }
  // Built without the lock; the GPU layer releases the context from this thread after every
  // call, so the renderer can be stored for other threads as it is.
  std::unique_lock<std::timed_mutex> building(render_init_gate);
  if (render_inits_closed.load()) return Answer::error(kRenderInitsClosed);
  {
    // The one the window's start was building when this came.
    auto slot = state.render_state.lock();
    if (slot.poisoned()) return Answer::error(kRenderStatePoisoned);
    if (*slot) return Answer::json("null");
  }
  auto built = FrameRenderer::create();
  building.unlock();
  if (!built) return Answer::error(built.error());
  auto slot = state.render_state.lock();
  if (slot.poisoned()) return Answer::error(kRenderStatePoisoned);
  if (!*slot) *slot = std::move(*built);  // the first renderer stored wins
  state.renderer_stored.store(true);
  return Answer::json("null");
}

namespace {
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// No frame of the page waits for the renderer, and none came in the last moment: playing, the
// page asks for the next frame as soon as the last one has come.
constexpr std::int64_t kPageQuietMs = 300;
bool page_leaves_renderer_alone(const AppState& state) {
  const std::int64_t ended = state.page_frame_ended_ms.load();
  return state.page_frames_waiting.load() == 0 && (ended == 0 || steady_ms() - ended >= kPageQuietMs);
}
}  // namespace

std::shared_future<void> start_preview_warm_up(const AppHandle& app) {
  std::weak_ptr<App> weak = app;
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> ended = done->get_future().share();
  auto warm = [weak, done] {
    struct Ended {
      std::promise<void>& p;
      ~Ended() { p.set_value(); }
    } ended{*done};
    auto state_of = [&weak]() -> std::shared_ptr<AppState> {
      auto a = weak.lock();
      return a && !shutting_down.load() ? try_app_state(*a) : nullptr;
    };
    {
      std::unique_lock<std::timed_mutex> building(render_init_gate, std::defer_lock);
      // A build the page's render_init started meanwhile is waited for; at the end of the
      // process nothing more is built.
      while (!building.try_lock_for(std::chrono::milliseconds(100)))
        if (!state_of()) return;
      if (render_inits_closed.load()) return;
      auto state = state_of();
      if (!state) return;
      bool built_already = false;
      if (auto slot = state->render_state.lock(); slot.poisoned()) return;
      else built_already = *slot != nullptr;
      if (!built_already) {
        auto built = FrameRenderer::create();
        if (!built) return;  // render_init tries again and says why
        auto slot = state->render_state.lock();
        if (slot.poisoned()) return;
        if (!*slot) *slot = std::move(*built);
        state->renderer_stored.store(true);
      }
    }
    // One frame at a time under the renderer's lock, and only while the page leaves the renderer
    // alone: a frame the page asks for meanwhile waits for one of them at most.
    for (const auto& frame : frame_render::common_warm_up_frames()) {
      std::shared_ptr<AppState> state;
      while ((state = state_of()) && !page_leaves_renderer_alone(*state)) {
        state.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (!state) return;
      auto slot = state->render_state.lock();
      if (slot.poisoned() || !*slot) return;
      state->drawing_ahead.store(true);
      struct Drawn {
        std::atomic<bool>& ahead;
        ~Drawn() { ahead.store(false); }
      } drawn{state->drawing_ahead};
      if (auto failure = frame_render::draw_warm_up_frame(**slot, frame)) {
        std::cerr << "[preview] drawing ahead failed: " << *failure << "\n";
        return;
      }
    }
  };
  try {
    std::thread(std::move(warm)).detach();
  } catch (const std::system_error& e) {
    std::cerr << "[preview] cannot draw ahead: " << e.what() << "\n";  // the first frame builds its own programs
    done->set_value();
  }
  return ended;
}

namespace {
// Sides above this are refused: no preview needs them, and the GPU could not hold them.
constexpr std::uint32_t kMaxOutputSide = 16384;

PreviewProjects& preview_projects() {
  static auto* projects = new PreviewProjects;  // never destroyed: frames may still be asked for at exit
  return *projects;
}
}  // namespace

json::Result<std::string> render_frame_native(const AppHandle& app, const RenderFrameArgs& args) {
  auto state = app ? app->state.try_get<AppState>() : nullptr;
  if (!state) throw std::runtime_error("the application state is not available");
  if (args.project.is_null() && !args.projectRevision)
    return json::Error{"project is required for native render"};
  std::optional<OutputSize> size;
  if (args.outputSize) {
    const auto [w, h] = *args.outputSize;
    if (w == 0 || h == 0 || w > kMaxOutputSide || h > kMaxOutputSide)
      return json::Error{"outputSize must be between 1 x 1 and " + std::to_string(kMaxOutputSide) + " x " +
                           std::to_string(kMaxOutputSide) + ", not " + std::to_string(w) + " x " + std::to_string(h)};
    size = OutputSize{w, h, true};
  }
  auto project = preview_projects().get(args.project, args.projectRevision);
  if (!project) return json::Error{project.error()};
  MediaPaths media_paths(args.mediaPaths.begin(), args.mediaPaths.end());
  // The answer is the frame: width and height as little-endian 32-bit numbers, then the rows,
  // read back straight into it; its room is one the page has already read, not cleared first.
  std::string out;
  {
    const project_model::Project& p = **project;
    // Waiting for the renderer: counted, so that drawing ahead stands back, and, while a frame
    // drawn ahead holds the renderer, spent probing this frame's files.
    struct Waiting {
      AppState& state;
      bool counted = true;
      void done() {
        if (counted) state.page_frames_waiting.fetch_sub(1);
        counted = false;
      }
      ~Waiting() {
        done();
        state.page_frame_ended_ms.store(steady_ms());
      }
    } waiting{*state};
    state->page_frames_waiting.fetch_add(1);
    if (state->drawing_ahead.load())
      if (auto plan = render_resolve::resolve_scene_frame(p, p.currentSceneId)) {
        const std::uint32_t w = size ? size->width : plan->canvas_size.width;
        const std::uint32_t h = size ? size->height : plan->canvas_size.height;
        frame_render::probe_frame_media(*plan, p.currentSceneId, args.mediaTimeTicks, p, media_paths, w, h);
      }
    auto slot = state->render_state.lock();
    waiting.done();
    if (slot.poisoned()) return json::Error{kRenderStatePoisoned};
    if (!*slot) return json::Error{"render not initialized \u2014 call render_init first"};
    FrameRenderer& renderer = **slot;
    // Current on this thread for the whole frame, released at its end.
    gpu::Device::CurrentGuard current(*renderer.gpu.device);
    auto rendered = render_project_frame_to(renderer.gpu, renderer.compositor, p, p.currentSceneId,
                                            args.mediaTimeTicks, media_paths, size,
                                            [&out](std::uint32_t w, std::uint32_t h) {
                                              out = answer_bytes().reusable(8 + std::size_t(w) * h * 4);
                                              for (int i = 0; i < 4; ++i) {
                                                out[i] = static_cast<char>((w >> (8 * i)) & 0xff);
                                                out[4 + i] = static_cast<char>((h >> (8 * i)) & 0xff);
                                              }
                                              return reinterpret_cast<std::uint8_t*>(out.data() + 8);
                                            });
    if (!rendered) return json::Error{rendered.error().text};
  }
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
