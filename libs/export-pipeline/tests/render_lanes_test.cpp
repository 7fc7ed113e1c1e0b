// Renderers side by side: the lane count, frames handed back in order, preparation one frame at
// a time in frame order, lanes without a renderer, and stopping early.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "export-pipeline/render_lanes.h"

using namespace export_pipeline;

namespace {

// Gives the lanes an object to own and pass around. The tests' own callbacks make the frames, so
// only its address matters, to tell one lane's renderer from another's.
struct Nothing : ExportRenderer {
  compositor::FrameResult<ExportFrame> render_frame(const ExportFrameRequest&) override {
    return compositor::Err{std::string("not used")};
  }
};

// `built` counts attempts: it is raised before the `works` check, so a failed build counts too.
// The factory keeps a reference to it, so the counter has to outlive the lanes.
ExportRendererFactory factory_of(std::atomic<int>& built, bool works = true) {
  return [&built, works]() -> compositor::Expected<std::unique_ptr<ExportRenderer>, std::string> {
    ++built;
    if (!works) return compositor::Err{std::string("failed to initialize GPU: no adapter")};
    return std::unique_ptr<ExportRenderer>(std::make_unique<Nothing>());
  };
}

// The frame's index in its first byte.
ExportFrame numbered(std::size_t i) { return ExportFrame{1, 1, {static_cast<std::uint8_t>(i), 0, 0, 255}}; }

}  // namespace

TEST(ExportRenderLanes, ASecondRendererOnlyWhereThereAreCoresForIt) {
  // The step lies between 3 and 4 cores, and 64 cores still give two lanes. 0 is what the standard
  // library reports when the core count is unknown; it must still give one lane.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 2}, {64, 2}};
  for (auto [cores, lanes] : cases) EXPECT_EQ(export_render_lanes(cores), lanes) << cores;
}

TEST(RenderLanes, FramesComeBackInOrderAndArePreparedOneAtATimeInOrder) {
  std::atomic<int> built{0};
  std::mutex lock;
  std::vector<std::size_t> prepare_order;
  std::set<ExportRenderer*> renderers;
  std::atomic<bool> preparing{false};
  std::atomic<bool> overlapped{false};
  constexpr std::size_t kFrames = 40;
  RenderLanes lanes(std::make_unique<Nothing>(), 3, factory_of(built), kFrames,
                    [&](ExportRenderer& r, std::size_t i, std::vector<std::uint8_t>*,
                        const std::function<void()>& prepared) {
                      // exchange returns the old value, so true means another callback is still
                      // between this line and the reset below.
                      if (preparing.exchange(true)) overlapped = true;
                      {
                        // Callbacks may run on several lanes' threads, so the shared vector and
                        // set need the lock even if preparation were to overlap.
                        std::lock_guard g(lock);
                        prepare_order.push_back(i);
                        renderers.insert(&r);
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      // Cleared before prepared(), which lets the next frame's preparation begin;
                      // clearing it afterwards could report an overlap that never happened.
                      preparing = false;
                      prepared();
                      // The GPU part takes longer on some frames: later ones finish first.
                      std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 == 0 ? 12 : 2));
                      return LaneFrame{numbered(i), std::nullopt};
                    });
  for (std::size_t i = 0; i < kFrames; ++i) EXPECT_EQ(lanes.next({}).frame.pixels[0], i);
  // Three lanes, one renderer handed in, so the factory builds the other two.
  EXPECT_EQ(built.load(), 2);
  EXPECT_EQ(lanes.running(), 3u);
  EXPECT_FALSE(overlapped.load());
  std::lock_guard g(lock);
  std::vector<std::size_t> in_order(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) in_order[i] = i;
  EXPECT_EQ(prepare_order, in_order);
  // Which lane takes which frame depends on timing, so the test asks for two distinct renderers,
  // not all three.
  EXPECT_GE(renderers.size(), 2u);
}

TEST(RenderLanes, LanesWithoutARendererTakeNoFramesAndSilentRenderersStillFinish) {
  std::atomic<int> built{0};
  std::set<ExportRenderer*> renderers;
  std::unique_ptr<ExportRenderer> first = std::make_unique<Nothing>();
  // Kept before the move below, and used only as an address to compare.
  ExportRenderer* only = first.get();
  {
    // The other lanes' renderers cannot be built; this renderer never says it is prepared.
    RenderLanes lanes(std::move(first), 3, factory_of(built, false), 10,
                      [&](ExportRenderer& r, std::size_t i, std::vector<std::uint8_t>*, const std::function<void()>&) {
                        renderers.insert(&r);
                        // Frame 3 carries its pixels and a failure together; next() must hand over
                        // both and go on to frame 4.
                        return LaneFrame{numbered(i), i == 3 ? std::optional(compositor::FrameFailure("broke")) : std::nullopt};
                      });
    for (std::size_t i = 0; i < 10; ++i) {
      LaneFrame f = lanes.next({});
      EXPECT_EQ(f.frame.pixels[0], i);
      EXPECT_EQ(f.failure.has_value(), i == 3);
    }
    EXPECT_EQ(lanes.running(), 1u);
  }
  EXPECT_EQ(built.load(), 2);
  EXPECT_EQ(renderers, (std::set<ExportRenderer*>{only}));
}

TEST(RenderLanes, SparesReachTheLanesAndStoppingEarlyJoins) {
  std::atomic<int> built{0};
  std::atomic<int> reused{0};
  std::atomic<int> rendered{0};
  auto lanes = std::make_unique<RenderLanes>(
      std::make_unique<Nothing>(), 2, factory_of(built), 1000,
      [&](ExportRenderer&, std::size_t i, std::vector<std::uint8_t>* spare, const std::function<void()>& prepared) {
        ++rendered;
        prepared();
        // Four bytes hold one 1x1 RGBA frame, the size of the buffers passed to next() below.
        if (spare && spare->capacity() >= 4) ++reused;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return LaneFrame{numbered(i), std::nullopt};
      });
  for (int i = 0; i < 6; ++i) {
    LaneFrame f = lanes->next(std::vector<std::uint8_t>(4));
    EXPECT_EQ(f.frame.pixels[0], i);
  }
  // Destroyed before the counters are read, as the callback still refers to them while lanes run.
  lanes.reset();
  // The other 994 frames are never rendered: the lanes stop at most a few frames ahead.
  EXPECT_LT(rendered.load(), 100);
  // Lanes may start frames before the first spare arrives, so only one reuse is certain enough to
  // require.
  EXPECT_GE(reused.load(), 1);
}
