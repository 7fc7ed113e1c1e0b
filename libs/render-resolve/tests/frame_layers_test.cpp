// The plan at one time: which items are drawn, and the source time and opacity each is given.
#include <gtest/gtest.h>

#include "render-resolve/frame_layers.h"
#include "support.h"

namespace render_resolve {
namespace {

using namespace rr_test;

std::string named(std::string_view type, std::string_view id, Ticks start, Ticks dur, std::string_view name,
                  std::string_view extra = "") {
  std::string e = el(type, id, start, dur, extra);
  e.replace(e.find(R"("name":"n")"), 10, "\"name\":\"" + std::string(name) + "\"");
  return e;
}

TEST(FrameLayers, ActiveItemsWithSourceTimesAndFadedOpacity) {
  const std::string main = track("video", {
      // Reversed at twice the speed, fading in over its first 0.4 s, at half opacity.
      named("video", "v", 0, 1000000, "Clip [speed=2.000] [reversed] [fade_in=0.400]",
            R"("mediaId":"m","trimEnd":100000,"params":{"opacity":0.5})"),
      el("image", "i", 0, 1000000, R"("mediaId":"pic")"),
      el("text", "later", 2000000, 1000000),
  });
  const project_model::Project p = project(doc({scene("s", main)}, R"({"type":"color","color":"#123456"})"));
  auto plan = resolve_scene_frame(p, "s");
  ASSERT_TRUE(plan.ok());
  int asked = 0;
  const MediaClockOf clock = [&](const project_model::VisualElement& v) {
    ++asked;
    EXPECT_EQ(v.id, "v");
    return MediaClock{10000000, 40000};
  };
  const std::vector<FrameLayer> layers = resolve_frame_layers(*plan, 200000, clock);
  ASSERT_EQ(layers.size(), 3u);  // background, image, video (ties by id); the text starts later
  EXPECT_EQ(layers[0].item, 0u);
  EXPECT_EQ(layers[0].element, nullptr);
  EXPECT_EQ(layers[1].element->id(), "i");
  EXPECT_EQ(layers[1].source_time, std::nullopt);
  EXPECT_FLOAT_EQ(layers[1].opacity, 1.0f);
  EXPECT_EQ(layers[2].element->id(), "v");
  EXPECT_EQ(layers[2].local, 200000);
  // Span [0.1 s, 2.1 s) walked back from its last frame, two source ticks per tick.
  EXPECT_EQ(layers[2].source_time, 100000 + 2000000 - 40000 - 400000);
  EXPECT_FLOAT_EQ(layers[2].opacity, 0.5f * 0.5f);
  EXPECT_EQ(asked, 1);

  const std::vector<FrameLayer> late = resolve_frame_layers(*plan, 2500000, nullptr);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[1].element->id(), "later");
  EXPECT_EQ(late[1].local, 500000);
}

TEST(FrameLayers, BlurBackdropsFollowTheirOwnClip) {
  const std::string main = track("video", {
      el("video", "a", 0, 1000000, R"("mediaId":"m")"),
      el("video", "b", 1000000, 1000000, R"("mediaId":"m","trimStart":5000000,"freezeAtTicks":7000000)"),
  });
  const project_model::Project p = project(doc({scene("s", main)}, R"({"type":"blur","blurIntensity":4})"));
  auto plan = resolve_scene_frame(p, "s");
  ASSERT_TRUE(plan.ok());
  const std::vector<FrameLayer> layers = resolve_frame_layers(*plan, 1500000, nullptr);
  ASSERT_EQ(layers.size(), 2u);  // b's backdrop, then b
  EXPECT_TRUE(std::holds_alternative<plan_item::BlurBackground>(plan->items[layers[0].item]));
  EXPECT_EQ(layers[0].source_time, 7000000);
  EXPECT_EQ(layers[1].source_time, 7000000);
}

}  // namespace
}  // namespace render_resolve
