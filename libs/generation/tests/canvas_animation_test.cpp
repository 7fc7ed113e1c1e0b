// The title-card command against a scripted media server on 127.0.0.1: the exact body bytes,
// the defaults, what passes through unchecked, and the reply wrapped or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "generation/canvas_animation.h"
#include "http-client/fake_server.h"
#include "json/parse.h"

using namespace generation;
namespace fs = std::filesystem;

namespace {
// A scripted media server and the parts a Services needs. The models folder need not exist,
// because this command has no model gate to satisfy.
struct Media {
  http::testing::FakeServer fake;
  local_ai::EnvVars env;
  fs::path models = "/nonexistent-models";
  local_ai::ChildSlot a, b, c;
  std::atomic<bool> down{false};
  local_ai::Support support;
  // Answers the health probe, so that the server counts as up.
  Media() { fake.on("/health", {200, {}, "{}"}); }
  local_ai::Services services() {
    return {env, models, 0, static_cast<std::uint16_t>(fake.port()), a, b, c, {}, {}, down, support};
  }
};
}  // namespace

// Each case compares the whole body text, so a change in key order, a default or number formatting
// shows up here.
TEST(CanvasAnimation, BodiesGoOutAsGiven) {
  CanvasAnimateRequest bare;
  bare.preset = "title";
  bare.width = 640;
  bare.height = 360;
  bare.duration_seconds = 2.5f;
  // Starts from bare, so the height stays 360 and only the fields set below differ.
  CanvasAnimateRequest given = bare;
  given.preset = "no such preset";
  given.width = -4;
  // Zero and the empty text are present values, so value_or keeps them and does not use the
  // defaults.
  given.fps = 0;
  given.background_color = "";
  given.scene_exit = "cut";
  given.duration_seconds = 0.1f;
  given.layers = *json::parse_value(R"([{"type":"text","text":"Hi","x":0.5},7,null])");
  CanvasAnimateRequest endless = bare;
  endless.duration_seconds = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    CanvasAnimateRequest req;
    std::string body;
  } cases[] = {
      {"defaults", bare,
       R"({"background_color":"#ffffff","duration_seconds":2.5,"fps":24,"height":360,"layers":[],"preset":"title",)"
       R"("scene_exit":"fade_out","width":640})"},
      {"everything given, nothing checked", given,
       R"({"background_color":"","duration_seconds":0.10000000149011612,"fps":0,"height":360,)"
       R"("layers":[{"text":"Hi","type":"text","x":0.5},7,null],"preset":"no such preset","scene_exit":"cut","width":-4})"},
      {"an endless duration", endless,
       R"({"background_color":"#ffffff","duration_seconds":null,"fps":24,"height":360,"layers":[],"preset":"title",)"
       R"("scene_exit":"fade_out","width":640})"},
  };
  Media m;
  m.fake.on("/canvas-animate", {200, {}, "MP4", "video/mp4"});
  for (const auto& c : cases) {
    auto s = m.services();
    auto r = generate_canvas_animate(s, c.req);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    // Base64 of the three bytes "MP4".
    EXPECT_EQ(r->data, "TVA0");
    EXPECT_EQ(r->content_type, "video/mp4");
    // The last request seen is the post itself, after any health probe.
    EXPECT_EQ(m.fake.seen().back().body, c.body) << c.name;
  }
}

// The raw POST reports the status line and the address, not the server's detail. Width, height and
// duration stay 0 in this request, and it is still sent, since the command checks nothing.
TEST(CanvasAnimation, RefusalsNameTheStatusNotTheDetail) {
  Media m;
  m.fake.on("/canvas-animate", {422, {}, R"({"detail":"width must be even"})"});
  CanvasAnimateRequest r;
  r.preset = "title";
  auto s = m.services();
  auto out = generate_canvas_animate(s, r);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Media server error: HTTP status client error (422 Unprocessable Entity) for url "
                         "(http://127.0.0.1:" + std::to_string(m.fake.port()) + "/canvas-animate)");
}
