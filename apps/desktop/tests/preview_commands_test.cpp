// render_init and render_frame through the command table, on llvmpipe.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <string>

#include "cv-analysis/color_measure.h"
#include "desktop/answer_bytes.h"
#include "desktop/app_state.h"
#include "json/json.h"
#include "desktop/headless.h"
#include "shell_test_support.h"
#include "test-support/tools.h"

using namespace desktop;

namespace {

// Folds an answer into one string that a test can compare. A frame becomes its length, as in
// "bytes 8294408", so a failed comparison does not print megabytes of pixels.
std::string answer_of(const Answer& a) {
  if (a.kind == Answer::Kind::Bytes) return "bytes " + std::to_string(a.body.size());
  return (a.ok() ? "" : "error: ") + a.body;
}

// The main track is empty, so a frame of this project is background alone and each of its pixels
// can be predicted: #ff8000 and opaque.
const std::string kProject =
    R"({"metadata":{"id":"p","name":"P","duration":0},"scenes":[{"id":"s","name":"S","tracks":{"main":)"
    R"({"type":"video","id":"m","name":"M","elements":[]},"overlay":[]}}],"currentSceneId":"s",)"
    R"("settings":{"canvasSize":{"width":1920,"height":1080},"background":{"type":"color","color":"#ff8000"}}})";

// Each test gets a fresh home and app, so a renderer, a held revision or a poisoned lock does not
// reach the next test through the app. The home is declared before the app because members are
// built in that order and started_app needs it; the app is then destroyed first.
class PreviewCommands : public ::testing::Test {
 protected:
  shell_test::TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  Answer call(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  // The frame command takes its fields under a single parameter named args, so the inner object is
  // wrapped once more.
  std::string frame_args(const std::string& inner) { return R"({"args":)" + inner + "}"; }
  // Dereferences the lookup result, so it needs an app whose state holds an AppState.
  AppState& state() { return *h.app->state.try_get<AppState>(); }
};

TEST_F(PreviewCommands, OrderOfChecksAndTheRawFrame) {
  // Has to come before the first render_init: a valid project with no renderer is the case that
  // gives this message.
  EXPECT_EQ(answer_of(call("render_frame", frame_args(R"({"mediaTimeTicks":0,"project":)" + kProject + "}"))),
            "error: render not initialized \u2014 call render_init first");
  // The project check comes before the renderer check; null and absent are alike.
  EXPECT_EQ(answer_of(call("render_frame", frame_args(R"({"mediaTimeTicks":0,"project":null})"))),
            "error: project is required for native render");
  EXPECT_EQ(answer_of(call("render_frame", frame_args(R"({"mediaTimeTicks":0})"))),
            "error: project is required for native render");
  // What follows the prefix is the parser's own wording, so the comparison stops there; rfind with
  // position 0 matches at the start or not at all.
  EXPECT_EQ(answer_of(call("render_frame", frame_args(R"({"mediaTimeTicks":0,"project":{"scenes":3}})"))).rfind(
                "error: invalid project: ", 0),
            0u);
  // Both faults are present here, a null project and no time. The missing field is reported, which
  // shows that the arguments are decoded before the project is checked.
  EXPECT_EQ(answer_of(call("render_frame", frame_args(R"({"project":null})"))),
            "error: invalid args `args` for command `render_frame`: missing field `mediaTimeTicks`");

  // A failed render_init leaves the state empty, so it can be tried again.
  setenv("VORNELO_GPU", "off", 1);
  EXPECT_EQ(answer_of(call("render_init", "{}")), "error: failed to initialize GPU: No WebGPU adapter is available");
  // The environment belongs to the whole process, so the variable must go before the retry below
  // and before later tests ask for an adapter.
  unsetenv("VORNELO_GPU");
  EXPECT_EQ(state().render_state.lock()->get(), nullptr);
  EXPECT_EQ(answer_of(call("render_init", "{}")), "null");
  // The lock is released at the end of this statement. The bare pointer is kept as an identity to
  // compare with, not as a way to reach the renderer.
  auto* first = state().render_state.lock()->get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(answer_of(call("render_init", "{}")), "null");
  EXPECT_EQ(state().render_state.lock()->get(), first);  // no second renderer

  // mediaPaths absent works as empty.
  Answer a = call("render_frame", frame_args(R"({"mediaTimeTicks":0,"project":)" + kProject + "}"));
  ASSERT_EQ(a.kind, Answer::Kind::Bytes) << a.body;
  // Eight header bytes and four for each pixel: 8 + 1920 * 1080 * 4 = 8294408.
  ASSERT_EQ(a.body.size(), 8294408u);
  // Width and height as little-endian 32-bit numbers: 80 07 is 0x0780 = 1920 and 38 04 is 0x0438 =
  // 1080. The explicit length 8 is needed because the literal holds zero bytes, at which a plain
  // string would end.
  EXPECT_EQ(a.body.substr(0, 8), std::string("\x80\x07\x00\x00\x38\x04\x00\x00", 8));
  // Gathered into one flag, so a wrong frame gives one failure and not one for each of its 2073600
  // pixels.
  bool all = true;
  for (std::size_t i = 8; i < a.body.size(); i += 4)
    all = all && a.body.compare(i, 4, "\xff\x80\x00\xff", 4) == 0;
  EXPECT_TRUE(all);
}

// A frame asked for by the revision its text was sent with is the frame of that text, into a
// buffer an earlier answer left (its old bytes written over); revisions the back end does not
// hold, or no longer holds, are refused by name so that the page sends the text again.
TEST_F(PreviewCommands, AFrameByRevisionIsTheFrameByItsText) {
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  // Two projects that differ in nothing but the background colour, so the frame's bytes tell which
  // text was drawn.
  auto small = [](const char* colour) {
    return std::string(R"({"metadata":{"id":"p","name":"P","duration":0},"scenes":[{"id":"s","name":"S","tracks":)")
           + R"({"main":{"type":"video","id":"m","name":"M","elements":[]},"overlay":[]}}],"currentSceneId":"s",)"
           + R"("settings":{"canvasSize":{"width":256,"height":144},"background":{"type":"color","color":")" + colour +
           R"("}}})";
  };
  const std::string orange = small("#ff8000"), blue = small("#0000ff");
  // The extra text continues an object that already has a field, so it must be empty or begin with
  // a comma, as the pieces from revision do.
  auto frame = [&](const std::string& more) {
    return call("render_frame", frame_args(R"({"mediaTimeTicks":0)" + more + "}"));
  };
  auto revision = [](const std::string& r) { return R"(,"projectRevision":")" + r + "\""; };
  // Drawn without a revision, these two are the references for the comparisons below.
  const Answer by_text = frame(R"(,"project":)" + orange), blue_by_text = frame(R"(,"project":)" + blue);
  ASSERT_EQ(by_text.kind, Answer::Kind::Bytes) << by_text.body;
  ASSERT_EQ(by_text.body.size(), 8u + 256 * 144 * 4);  // large enough to be kept for reuse
  // If the two frames were equal, the checks below would also pass for a frame drawn from the
  // wrong text.
  ASSERT_NE(by_text.body, blue_by_text.body);

  // A spare of exactly the frame's size, filled with a byte that neither frame is made of:
  // anything left unwritten would show in the next comparison.
  answer_bytes().give_back(std::string(by_text.body.size(), '\xab'));
  const std::size_t spares = answer_bytes().spares();
  EXPECT_EQ(frame(revision("page-1") + R"(,"project":)" + orange).body, by_text.body);
  // One spare fewer shows that the frame went into a kept buffer and not into a new one.
  EXPECT_EQ(answer_bytes().spares(), spares - 1);
  // No project is sent here, so the text must come from the request before.
  EXPECT_EQ(frame(revision("page-1")).body, by_text.body);
  EXPECT_EQ(frame(revision("page-2") + R"(,"project":)" + blue).body, blue_by_text.body);
  EXPECT_EQ(frame(revision("page-1")).body, by_text.body);  // both held
  EXPECT_EQ(frame(R"(,"project":)" + orange).body, by_text.body);  // the older form as before

  EXPECT_EQ(answer_of(frame(revision("never-sent"))),
            "error: unknown project revision never-sent: send the project with it");
  // The least recently used revision goes first: page-2, not page-1 that was just drawn.
  EXPECT_EQ(frame(revision("page-1")).body, by_text.body);
  // Page-2, page-1 and these three make five revisions. Page-2 was used longest ago, so a store
  // that holds at most four has dropped it by the end of the loop.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(revision("more-" + std::to_string(i)) + R"(,"project":)" + blue).kind,
                                        Answer::Kind::Bytes);
  EXPECT_EQ(answer_of(frame(revision("page-2"))), "error: unknown project revision page-2: send the project with it");
  // Sending the text again under the dropped name brings it back, which is the way out that the
  // error message gives the page.
  EXPECT_EQ(frame(revision("page-2") + R"(,"project":)" + blue).body, blue_by_text.body);

  // The lengths just outside the range, 0 and 129, are refused. The second request also carries a
  // valid project, so the length is checked even when the text could have been drawn.
  EXPECT_EQ(answer_of(frame(revision(""))), "error: projectRevision must be 1 to 128 characters long");
  EXPECT_EQ(answer_of(frame(revision(std::string(129, 'r')) + R"(,"project":)" + orange)),
            "error: projectRevision must be 1 to 128 characters long");
  EXPECT_EQ(answer_of(frame("")), "error: project is required for native render");
}

// A renderer once stored, render_init answers at once, also while a frame holds the renderer
// (a frame drawn ahead at the window's start, which the page's first render_init met).
TEST_F(PreviewCommands, RenderInitDoesNotWaitForTheFrameInProgress) {
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  // The test takes the lock itself and so stands in for a frame that is being drawn.
  auto holding = state().render_state.lock();
  // Called on a thread of its own: if the command did wait for the lock, calling it here would
  // block the thread that holds it.
  auto again = std::async(std::launch::async, [this] { return answer_of(call("render_init", "{}")); });
  // The wait has a limit so that a command stuck on the lock gives a failed expectation instead of
  // a test that hangs.
  const bool answered = again.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Let go before get(), which would otherwise never return if the command were waiting for this
  // lock.
  holding.native().unlock();
  EXPECT_TRUE(answered);
  EXPECT_EQ(again.get(), "null");
  // Taken again so that the guard goes out of scope holding the lock, as it was created.
  holding.native().lock();
}

TEST_F(PreviewCommands, APoisonedRenderStateIsReported) {
  // The guard is destroyed while the exception unwinds, and that is what marks the state as
  // poisoned. Catching the exception here does not clear the mark.
  try {
    auto hold = state().render_state.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(answer_of(call("render_init", "{}")), "error: render state lock poisoned");
  // The project is valid, so the poisoned lock is the one thing left to report. It is told apart
  // from a renderer that was not initialized, though none was stored in this test either.
  EXPECT_EQ(answer_of(call("render_frame", frame_args(R"({"mediaTimeTicks":0,"project":)" + kProject + "}"))),
            "error: render state lock poisoned");
}

// The assistant's planned edits, applied through the editor and drawn: a cross-dissolve between
// two touching pictures shows both halfway, a grayscale look takes the colour out, and opacity
// lets the background through.
TEST_F(PreviewCommands, PlannedEditsShowInTheRenderedFrame) {
  namespace fs = std::filesystem;
  const fs::path red = home.root / "red.png", blue = home.root / "blue.png";
  for (const auto& [path, colour] : {std::pair{red, "red"}, std::pair{blue, "blue"}}) {
    const auto made = test_support::lavfi_picture("color=c=" + std::string(colour) + ":s=64x36", path.string());
    ASSERT_TRUE(made) << made.why;
  }
  // Both pictures last 2000000 ticks, two seconds. The first starts at 0 and the second at
  // 2000000, so they touch without a gap, as the dissolve between them needs.
  auto image = [](const char* id, const char* media, long start) {
    return std::string(R"({"type":"image","id":")") + id + R"(","name":")" + id + R"(","startTime":)" +
           std::to_string(start) + R"(,"duration":2000000,"mediaId":")" + media + R"("})";
  };
  // Not const: carry_out replaces the text after each edit, so the edits pile up and centre draws
  // the newest state.
  std::string project =
      R"({"metadata":{"id":"pe","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"version":1,)"
      R"("scenes":[{"id":"s","name":"S","isMain":true,"bookmarks":[],"createdAt":"c","updatedAt":"u","tracks":{"main":)"
      R"({"type":"video","id":"m","name":"M","elements":[)" + image("a", "red", 0) + "," + image("b", "blue", 2000000) +
      R"(]},"overlay":[],"audio":[]}}],"currentSceneId":"s",)"
      R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":64,"height":36},)"
      R"("background":{"type":"color","color":"#000000"}}})";
  const std::string paths = R"({"red":")" + red.string() + R"(","blue":")" + blue.string() + R"("})";
  // Takes a planned action through two commands: the first turns it into editor edits, the second
  // applies them and returns the changed project. A failed ASSERT leaves this lambda and not the
  // test, so the project then stays as it was.
  auto carry_out = [&](const std::string& planned) {
    Answer e = call("agent_planned_edits", R"({"args":{"planned":)" + planned + R"(,"project":)" + project + "}}");
    ASSERT_TRUE(e.ok()) << e.body;
    auto edits = (*json::parse_value(e.body))["edits"];
    ASSERT_FALSE(edits.empty());
    // One edit is sent as it is; several are wrapped in a batch, because the editor command takes
    // a single command.
    json::Value command = edits.size() == 1 ? edits[0]
                                              : json::Value{{"type", "batch"}, {"payload", {{"commands", edits}}}};
    Answer applied = call("editor_apply_command",
                          R"({"args":{"project":)" + project + R"(,"command":)" + command.dump() + "}}");
    ASSERT_TRUE(applied.ok()) << applied.body;
    project = (*json::parse_value(applied.body))["project"].dump();
  };
  // The centre pixel of the frame at a time.
  auto centre = [&](long t) {
    Answer f = call("render_frame", frame_args(R"({"mediaTimeTicks":)" + std::to_string(t) + R"(,"project":)" +
                                               project + R"(,"mediaPaths":)" + paths + "}"));
    EXPECT_EQ(f.kind, Answer::Kind::Bytes) << f.body;
    std::array<int, 3> rgb{};
    // Row 18, column 32 of a frame 64 pixels wide, after the header: 8 + (18 * 64 + 32) * 4 =
    // 4744.
    const std::size_t at = 8 + (18 * 64 + 32) * 4;
    // An error text is shorter than a frame. Black is returned then, and the expectation above has
    // already recorded the failure.
    if (f.body.size() < at + 4) return rgb;
    // Through unsigned char, because a plain char may be signed and a full channel would then read
    // as -1 instead of 255.
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(f.body[at + i]);
    return rgb;
  };
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  // The dissolve lasts 0.5 s from the second picture's start at 2000000, so it ends at 2500000 and
  // its middle is 2250000.
  carry_out(R"({"kind":"applyTransition","element_id":"b","transition_type":"cross-dissolve","duration_seconds":0.5,"action_type":"apply_crossfade"})");
  // Halfway into the dissolve both pictures show: red from the clip before, blue from this one.
  auto mid = centre(2'250'000);
  EXPECT_GT(mid[0], 80) << mid[0] << "," << mid[1] << "," << mid[2];
  EXPECT_GT(mid[2], 80) << mid[0] << "," << mid[1] << "," << mid[2];
  carry_out(R"({"kind":"applyEffect","element_id":"a","effect_type":"grayscale","is_filter":false})");
  // At one second the first picture is alone, well before the dissolve.
  auto grey = centre(1'000'000);
  EXPECT_NEAR(grey[0], grey[1], 3) << grey[0] << "," << grey[1] << "," << grey[2];
  EXPECT_NEAR(grey[1], grey[2], 3);
  // Black also has three equal channels, so the grey must be visibly brighter than that.
  EXPECT_GT(grey[0], 20);
  carry_out(R"({"kind":"setCompositing","action_type":"set_opacity","element_id":"b","params":{"opacity":0.5}})");
  // At three seconds the dissolve is over. Full blue at opacity 0.5 over black gives about 255 *
  // 0.5 = 128, and red near zero shows that the first picture no longer takes part.
  auto half = centre(3'000'000);
  EXPECT_NEAR(half[2], 128, 12) << half[0] << "," << half[1] << "," << half[2];
  EXPECT_LT(half[0], 10);
}

}  // namespace

namespace {

// A 64 x 36 picture filling a 64 x 36 canvas, with one effect whose parameters are `params`.
std::string picture_with_effect(std::string_view effect, const std::string& params) {
  // The parameters are put into the text as they are, so they must be a complete JSON object.
  return R"({"metadata":{"id":"p","name":"P","duration":0},"scenes":[{"id":"s","name":"S","tracks":{"main":)"
         R"({"type":"video","id":"m","name":"M","elements":[{"type":"image","id":"i","name":"I","startTime":0,)"
         R"("duration":2000000,"mediaId":"pic","trimStart":0,"trimEnd":0,"params":{},"effects":[{"id":"fx","type":")" +
         std::string(effect) + R"(","enabled":true,"params":)" + params +
         R"(}]}]},"overlay":[]}}],"currentSceneId":"s",)"
         R"("settings":{"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000000"}}})";
}

}  // namespace

// The values the inspector offers for an effect (the list_effects rows) are the ones the
// renderer reads: moving a control from one end of its range to the other changes the frame.
TEST_F(PreviewCommands, AnEffectParameterFromTheListChangesTheRenderedFrame) {
  // A test pattern with many colours and edges, so that a tint, a blur or darker corners each have
  // something to change. One flat colour would look the same after a blur.
  const auto png = home.root / "pic.png";
  const auto made = test_support::lavfi_picture("testsrc2=s=64x36:d=1", png.native());
  ASSERT_TRUE(made) << made.why;
  Answer list = call("list_effects", "{}");
  ASSERT_TRUE(list.ok()) << list.body;
  // Pins the start of a row as text, so the order of its keys counts too.
  EXPECT_NE(list.body.find(R"({"id":"vignette","label":"Vignette","group":"Light","params":[{"name":"intensity")"),
            std::string::npos);
  EXPECT_EQ(list.body.find(R"("id":"core-matte")"), std::string::npos) << "the matte row is no effect of its own";
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  auto frame = [&](std::string_view effect, const std::string& params) {
    Answer a = call("render_frame", frame_args(R"({"mediaTimeTicks":500000,"project":)" + picture_with_effect(effect, params) +
                                               R"(,"mediaPaths":{"pic":")" + png.native() + R"("}})"));
    EXPECT_EQ(a.kind, Answer::Kind::Bytes) << a.body;
    return a.body;
  };
  struct Case {
    // Two parameter sets for one effect. Where an effect takes a second value, as the vignette
    // does with spread 0.5, it is the same in both, so a difference comes from the control being
    // moved.
    std::string_view effect;
    std::string low, high;
  };
  // One own-set row, the blur by its hand-typed name, and a generic row that tints.
  const Case cases[] = {
      {"brightness", R"({"brightness":0.2})", R"({"brightness":1.8})"},
      {"blur", R"({"intensity":0})", R"({"intensity":100})"},
      {"vignette", R"({"intensity":0,"spread":0.5})", R"({"intensity":3,"spread":0.5})"},
      {"cinematic-grade", R"({"color":"#ffffff"})", R"({"color":"#ff4000"})"},
  };
  for (const auto& c : cases) {
    const std::string low = frame(c.effect, c.low), high = frame(c.effect, c.high);
    // Error texts could differ from each other as well, so the size, 8 + 64 * 36 * 4 = 9224, first
    // shows that a frame came back.
    EXPECT_EQ(low.size(), 8u + 64 * 36 * 4) << c.effect;
    EXPECT_NE(low, high) << c.effect;
  }
}

namespace {

// A composition of a 256 x 144 canvas: a clip filling it, the same clip at half size placed off
// centre, and a text element.
std::string composition() {
  // The extra text goes in before the closing brace, so it is either empty or starts with a comma.
  auto video = [&](const char* id, const std::string& params) {
    return std::string(R"({"type":"video","id":")") + id + R"(","name":"n","startTime":0,"duration":1000000,"mediaId":"v")" +
           params + "}";
  };
  return R"({"metadata":{"id":"p","name":"P","duration":1000000},"scenes":[{"id":"s","name":"S","tracks":{"main":)"
         R"({"type":"video","id":"tm","name":"M","elements":[)" + video("a", "") + R"(]},"overlay":[)"
         R"({"type":"text","id":"tt","name":"T","elements":[{"type":"text","id":"t","name":"n","startTime":0,)"
         R"("duration":1000000,"params":{"content":"Hi","fontFamily":"DejaVu Sans","color":"#ffffff","fontSize":40}}]},)"
         R"({"type":"video","id":"tb","name":"B","elements":[)" +
         video("b", R"(,"params":{"transform.scaleX":0.5,"transform.scaleY":0.5,"transform.positionX":50,"transform.positionY":-30})") +
         R"(]}]}}],"currentSceneId":"s","settings":{"canvasSize":{"width":256,"height":144},)"
         R"("background":{"type":"color","color":"#000000"}}})";
}

// A view into an answer's bytes that owns nothing: the answer must outlive it. Zero sizes and a
// null pointer mean that the answer held no frame.
struct Frame {
  std::uint32_t width = 0, height = 0;
  const std::uint8_t* rgba = nullptr;
};
Frame frame_of(const Answer& a) {
  Frame f;
  // An error, or an answer too short for the two sizes, gives the empty view, so callers check the
  // width before they read pixels.
  if (a.kind != Answer::Kind::Bytes || a.body.size() < 8) return f;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // Little-endian, built from the highest byte down: 80 07 00 00 gives 0x0780 = 1920 whatever
    // the machine's own byte order.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(a.body[at + i]);
    return v;
  };
  f.width = u32(0);
  f.height = u32(4);
  f.rgba = reinterpret_cast<const std::uint8_t*>(a.body.data() + 8);
  return f;
}

// The PSNR of `small` against `full` averaged down by an integer factor, colour channels only.
double psnr_against_reduced(const Frame& full, const Frame& small, std::uint32_t factor) {
  // Each small pixel is compared with the mean of a square of full pixels: with factor 2, the
  // pixel at (3, 1) stands against columns 6 and 7 of rows 2 and 3. The full frame must therefore
  // be at least factor times the small one in both directions.
  double se = 0;
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < small.height; ++y)
    for (std::uint32_t x = 0; x < small.width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::uint32_t dy = 0; dy < factor; ++dy)
          for (std::uint32_t dx = 0; dx < factor; ++dx)
            sum += full.rgba[((y * factor + dy) * full.width + x * factor + dx) * 4 + c];
        const double d = sum / (factor * factor) - small.rgba[(y * small.width + x) * 4 + c];
        se += d * d;
        ++n;
      }
  const double mse = se / static_cast<double>(n);
  // Equal frames have no error to divide by, so they get a fixed high score instead of infinity.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST_F(PreviewCommands, AFrameAtAReducedSizeIsTheFullFrameScaledDown) {
  const std::string clip = (home.root / "clip.mp4").string();
  // The blur softens the pattern's hard edges, where two ways of scaling down would differ most.
  const auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "testsrc2=s=256x144:r=30:d=1,gblur=sigma=1.5", "-c:v",
                                                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip});
  ASSERT_TRUE(made) << made.why;
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  const std::string project = composition();
  // The size text is empty for the full frame or a field that begins with a comma, so the three
  // requests differ in nothing else.
  auto args = [&](const std::string& size) {
    return frame_args(R"({"mediaTimeTicks":500000,"project":)" + project + R"(,"mediaPaths":{"v":")" + clip + "\"}" +
                      size + "}");
  };
  Answer full = call("render_frame", args(""));
  Answer half = call("render_frame", args(R"(,"outputSize":{"width":128,"height":72})"));
  // The overlay is 128 wide and its centre is 50 right of the canvas centre, so its edges lie at
  // 114 and 242. Divided by 4 they are 28.5 and 60.5, in the middle of a pixel, which makes this
  // the harder size.
  Answer quarter = call("render_frame", args(R"(,"outputSize":{"width":64,"height":36})"));
  const Frame f = frame_of(full), h = frame_of(half), q = frame_of(quarter);
  // Asserted, since the comparison below reads pixels by these sizes and an error answer has none
  // to read.
  ASSERT_EQ(f.width, 256u) << answer_of(full);
  ASSERT_EQ(f.height, 144u);
  ASSERT_EQ(h.width, 128u) << answer_of(half);
  ASSERT_EQ(h.height, 72u);
  ASSERT_EQ(q.width, 64u) << answer_of(quarter);
  ASSERT_EQ(half.body.size(), 8u + 128 * 72 * 4);
  // A quarter holds too: the overlay's edges fall through pixel centres there and the text is
  // set at the canvas size and drawn four times smaller.
  const double half_psnr = psnr_against_reduced(f, h, 2), quarter_psnr = psnr_against_reduced(f, q, 4);
  // 35 dB is a mean squared error of about 65025 / 3162 = 20.6, or some 4.5 levels out of 255 for
  // a typical channel.
  EXPECT_GE(half_psnr, 35.0);
  EXPECT_GE(quarter_psnr, 35.0);
  // Kept in the test report, so that a slow loss of quality can be seen before it reaches the
  // limit.
  RecordProperty("half_psnr", std::to_string(half_psnr));
  RecordProperty("quarter_psnr", std::to_string(quarter_psnr));

  // Sizes no frame can have are refused, not drawn.
  for (const char* bad : {R"(,"outputSize":{"width":0,"height":72})", R"(,"outputSize":{"width":128,"height":70000})"})
    EXPECT_EQ(answer_of(call("render_frame", args(bad))).rfind("error: outputSize must be between 1 x 1 and 16384 x 16384", 0), 0u)
        << bad;
  // A size without its height fails while the arguments are decoded, so it gets that message and
  // not the one about the range.
  EXPECT_EQ(answer_of(call("render_frame", args(R"(,"outputSize":{"width":128})"))).rfind("error: invalid args", 0), 0u);
}

namespace {

// The browsers' thumbnail project: one sample picture filling a 192 x 108 canvas (or two, the
// second coming in over the first with `transition` for half a second), with `effects` on it.
std::string thumbnail_project(const std::string& effects, const std::string& transition = "") {
  // Each picture lasts 1000000 ticks. The extra text is one more field and begins with a comma.
  auto image = [](const char* id, const char* media, long start, const std::string& extra) {
    return std::string(R"({"type":"image","id":")") + id + R"(","name":"n","startTime":)" + std::to_string(start) +
           R"(,"duration":1000000,"mediaId":")" + media + R"(","trimStart":0,"trimEnd":0,"params":{})" + extra + "}";
  };
  std::string elements = image("a", "sample", 0, R"(,"effects":)" + effects);
  // The second picture starts at 500000, while the first still has half a second to run. The
  // transition fills that overlap, so its middle is at 750000.
  if (!transition.empty())
    elements += "," + image("b", "sample-b", 500000,
                            R"(,"transitions":[{"type":")" + transition + R"(","duration":0.5,"direction":"in","enabled":true}])");
  return R"({"metadata":{"id":"p","name":"P","duration":0},"scenes":[{"id":"s","name":"S","tracks":{"main":)"
         R"({"type":"video","id":"m","name":"M","elements":[)" + elements + R"(]},"overlay":[],"audio":[]}}],)"
         R"("currentSceneId":"s","settings":{"canvasSize":{"width":192,"height":108},)"
         R"("background":{"type":"color","color":"#000000"}}})";
}

// The sum of absolute differences between neighbouring pixels: what a blur lowers.
double roughness(const Frame& f) {
  double sum = 0;
  // Each pixel is compared with the one to its right and the one below, so the last row and column
  // serve as neighbours and start no comparison. Adding 1 on the left side also keeps an empty
  // frame from wrapping below zero.
  for (std::uint32_t y = 0; y + 1 < f.height; ++y)
    for (std::uint32_t x = 0; x + 1 < f.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = f.rgba[(y * f.width + x) * 4 + c];
        sum += std::abs(v - f.rgba[(y * f.width + x + 1) * 4 + c]) + std::abs(v - f.rgba[((y + 1) * f.width + x) * 4 + c]);
      }
  return sum;
}

}  // namespace

// The effect browser's thumbnails: an effect with the values its row declares, on the sample
// picture at 96 x 54, changes the picture as the effect should; a transition's thumbnail, its
// middle, holds both samples.
TEST_F(PreviewCommands, BrowserThumbnailsShowEachEffectOnTheSample) {
  const auto sample = home.root / "sample.png", sample_b = home.root / "sample-b.png";
  for (const auto& [source, file] : {std::pair{"testsrc2=s=192x108:d=1", sample}, std::pair{"color=c=0x2040ff:s=192x108", sample_b}}) {
    const auto made = test_support::lavfi_picture(source, file.native());
    ASSERT_TRUE(made) << made.why;
  }
  Answer list = call("list_effects", "{}");
  ASSERT_TRUE(list.ok()) << list.body;
  const auto rows = *json::parse_value(list.body);
  // An effect as the browser puts it on the sample: its row's defaults, or its top value of
  // `top` (a default blur is a fraction of a pixel at this size, as it is in the full frame).
  auto effect = [&](const std::string& id, const std::string& top = "") {
    // Builds the parameters from the row that list_effects gave, so the test draws what the
    // browser would offer. An unknown id records a failure and returns an empty effect list, which
    // lets the other effects still be tested.
    for (const auto& r : rows)
      if (r["id"] == id) {
        json::Value params = json::Value::object();
        for (const auto& p : r["params"])
          params[p["name"].get<std::string>()] = p["name"] == top ? p["max"] : p["default"];
        return R"([{"id":"fx","type":")" + id + R"(","enabled":true,"params":)" + params.dump() + "}]";
      }
    ADD_FAILURE() << "no row " << id;
    return std::string("[]");
  };
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  const std::string paths = R"({"sample":")" + sample.native() + R"(","sample-b":")" + sample_b.native() + R"("})";
  // Earlier frames are read again after later ones are drawn, so the answers' bytes must stay
  // where they are as this vector grows.
  std::vector<Answer> kept;  // the frames point into their answers
  auto thumbnail = [&](const std::string& project, long t) {
    kept.push_back(call("render_frame", frame_args(R"({"mediaTimeTicks":)" + std::to_string(t) + R"(,"project":)" + project +
                                                   R"(,"mediaPaths":)" + paths + R"(,"outputSize":{"width":96,"height":54}})")));
    const Frame f = frame_of(kept.back());
    EXPECT_EQ(f.width, 96u) << answer_of(kept.back());
    EXPECT_EQ(f.height, 54u);
    return f;
  };
  // At 250000 the first picture stands alone in both kinds of project, so this untouched frame is
  // what the other thumbnails are measured against.
  const Frame plain = thumbnail(thumbnail_project("[]"), 250000);
  ASSERT_EQ(plain.width, 96u);
  const std::size_t n = 96 * 54;
  // Hands the predicate the pixels at the same place in the given frame and in the plain one, in
  // that order. Both must be 96 x 54, since the loop runs over a fixed number of pixels.
  auto count = [&](const Frame& f, auto&& pred) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) k += pred(f.rgba + i * 4, plain.rgba + i * 4) ? 1 : 0;
    return k;
  };
  // A pixel counts as coloured when its strongest and weakest channels are more than 24 apart; for
  // a grey they are nearly equal.
  auto coloured = [](const std::uint8_t* p, const std::uint8_t*) {
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 24;
  };
  // Without this the grayscale check below would pass on a sample that had no colour to lose.
  ASSERT_GT(count(plain, coloured), n / 2) << "the sample is a coloured picture";

  const Frame grey = thumbnail(thumbnail_project(effect("grayscale")), 250000);
  // At most 50 of the 5184 pixels may keep a colour.
  EXPECT_LT(count(grey, coloured), n / 100);
  const Frame inverted = thumbnail(thumbnail_project(effect("invert")), 250000);
  // A pixel and its inverse add up to 255, as 200 and 55 do; each channel may be off by 6.
  // Rounding and the scaling down are allowed for by asking for 95 in 100 pixels.
  EXPECT_GT(count(inverted, [](const std::uint8_t* p, const std::uint8_t* q) {
              return std::abs(p[0] + q[0] - 255) <= 6 && std::abs(p[1] + q[1] - 255) <= 6 && std::abs(p[2] + q[2] - 255) <= 6;
            }), n * 95 / 100);
  // The intensity is set to its row's maximum here, so that the blur is wide enough to measure on
  // so small a picture.
  const Frame blurred = thumbnail(thumbnail_project(effect("gaussian-blur", "intensity")), 250000);
  EXPECT_LT(roughness(blurred), roughness(plain) * 0.8) << roughness(blurred) << " against " << roughness(plain);

  // Halfway through a transition from the sample to the blue picture, neither is shown alone.
  for (const char* kind : {"cross-dissolve", "wipe-left"}) {
    const Frame mid = thumbnail(thumbnail_project("[]", kind), 750000);
    // Close to the sample when the three channel differences add up to less than 20. The sample is
    // a still picture, so the plain frame from 250000 serves for this later time too.
    const std::size_t like_a = count(mid, [](const std::uint8_t* p, const std::uint8_t* q) {
      return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 20;
    });
    // The second picture is the flat colour 0x2040ff, so its pixels are compared with that value
    // and not with the plain frame.
    const std::size_t like_b = count(mid, [](const std::uint8_t* p, const std::uint8_t*) {
      return std::abs(p[0] - 0x20) + std::abs(p[1] - 0x40) + std::abs(p[2] - 0xff) < 20;
    });
    // Neither picture may fill 4665 of the 5184 pixels, which rules out a transition that has not
    // started or has already ended.
    EXPECT_LT(like_a, n * 9 / 10) << kind;
    EXPECT_LT(like_b, n * 9 / 10) << kind;
    EXPECT_GT(like_a + like_b, 0u) << kind << ": not black";
  }
}

// "Match this clip's colour to that one": both frames are measured from the project's media, the
// rows solved from them land on the clip, and its rendered frame takes on the reference's
// balance and range.
TEST_F(PreviewCommands, ColourMatchGivesTheClipTheReferencesLook) {
  namespace fs = std::filesystem;
  const std::string warm_id = "5a1c0de0-0000-4000-8000-0000000000a1", grey_id = "5a1c0de0-0000-4000-8000-0000000000a2";
  // With X from 0 to 63 the warm picture runs from 60 to about 161 in red but from 45 to 127 in
  // blue: a cast and a narrow range. The grey one has equal channels from 10 to about 230, so both
  // balance and range have a distance to cover.
  const struct {
    const std::string& id;
    const char* file;
    const char* expr;
  } pictures[] = {{warm_id, "warm.png", "r='60+1.6*X':g='55+1.5*X':b='45+1.3*X'"},
                  {grey_id, "grey.png", "r='10+3.5*X':g='10+3.5*X':b='10+3.5*X'"}};
  for (const auto& p : pictures) {
    const fs::path file = home.root / p.file;
    const auto made = test_support::ffmpeg_fixture(
        {"-f", "lavfi", "-i", "color=black:s=64x36", "-vf", "format=rgb24,geq=" + std::string(p.expr), "-frames:v", "1", file.native()});
    ASSERT_TRUE(made) << made.why;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The save command takes the file as a list of numbers. Reading the bytes as unsigned char
    // keeps them within 0 to 255.
    json::Value list = json::Value::array();
    for (unsigned char b : bytes) list.push_back(static_cast<int>(b));
    const json::Value args{{"projectId", "p1"}, {"assetId", p.id}, {"fileName", p.file}, {"mimeType", "image/png"},
                             {"bytes", list}};
    // Saved through the command and not just left on disk, so that the project's media index knows
    // both pictures.
    Answer saved = call("save_project_media_file", args.dump());
    ASSERT_TRUE(saved.ok()) << saved.body;
  }
  json::Value paths = json::Value::object();
  const json::Value index = *json::parse_value(call("load_project_media_index", R"({"projectId":"p1"})").body);
  // The paths come from the index, so the frames drawn here are made from the stored files and not
  // from the ones generated above.
  for (const auto& e : index) paths[e["id"].get<std::string>()] = e["localPath"];
  auto image = [](const char* id, const std::string& media, long start) {
    return std::string(R"({"type":"image","id":")") + id + R"(","name":")" + id + R"(","startTime":)" + std::to_string(start) +
           R"(,"duration":2000000,"mediaId":")" + media + R"("})";
  };
  std::string project =
      R"({"metadata":{"id":"p1","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"version":1,)"
      R"("scenes":[{"id":"s","name":"S","isMain":true,"bookmarks":[],"createdAt":"c","updatedAt":"u","tracks":{"main":)"
      R"({"type":"video","id":"m","name":"M","elements":[)" + image("a", warm_id, 0) + "," + image("b", grey_id, 2000000) +
      R"(]},"overlay":[],"audio":[]}}],"currentSceneId":"s",)"
      R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":64,"height":36},)"
      R"("background":{"type":"color","color":"#000000"}}})";
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  // Draws the project as it stands at the call and measures the frame, so the same lambda serves
  // before and after the edit. A failed measurement is recorded and gives default values.
  auto measured = [&](long t) {
    Answer f = call("render_frame", frame_args(R"({"mediaTimeTicks":)" + std::to_string(t) + R"(,"project":)" + project +
                                               R"(,"mediaPaths":)" + paths.dump() + "}"));
    EXPECT_EQ(f.kind, Answer::Kind::Bytes) << f.body;
    const Frame fr = frame_of(f);
    auto m = cv_analysis::measure_frame_color(std::span<const std::uint8_t>(fr.rgba, fr.width * fr.height * 4), fr.width, fr.height);
    EXPECT_TRUE(m);
    return m.value_or(cv_analysis::ColorMeasure{});
  };
  // How far two balances lie apart, as differences between the logarithms of red to green and blue
  // to green. Overall brightness cancels out: means of 110 and 100 count the same as 55 and 50,
  // and equal balances give 0. The means must be above zero.
  auto cast = [](const cv_analysis::ColorMeasure& m, const cv_analysis::ColorMeasure& ref) {
    return std::fabs(std::log(m.mean_r / m.mean_g) - std::log(ref.mean_r / ref.mean_g)) +
           std::fabs(std::log(m.mean_b / m.mean_g) - std::log(ref.mean_b / ref.mean_g));
  };
  // One second falls in the clip to be changed, three seconds in the reference. Both must be
  // measured before the edit is applied.
  const auto before = measured(1'000'000), reference = measured(3'000'000);

  // Dispatching returns a plan and leaves the project alone; the same plan is used for both calls
  // of carried.
  const json::Value planned = (*json::parse_value(
      call("agent_dispatch_action", R"({"args":{"actionType":"color_match","parameters":{"elementId":"a","referenceElementId":"b"},)"
                                    R"("context":{"selectedElementId":"a","selectedTrackId":"m","playheadTimeTicks":1000000}}})").body))["planned"];
  // Called twice with the same plan. Without results it answers with the jobs to run first; with
  // their results in the context it answers with the edits.
  auto carried = [&](const json::Value& context) {
    Answer e = call("agent_planned_edits", json::Value{{"args", {{"planned", planned}, {"project", *json::parse_value(project)},
                                                                   {"context", context}}}}.dump());
    EXPECT_TRUE(e.ok()) << e.body;
    return e.ok() ? *json::parse_value(e.body) : json::Value();
  };
  const json::Value jobs = carried(json::Value{{"playheadTimeTicks", 1000000}})["run"];
  // One measurement for each of the two clips.
  ASSERT_EQ(jobs.size(), 2u) << jobs.dump();
  json::Value results = json::Value::array();
  // The results are added in the order of the jobs, and a failed job ends the test because the
  // solving step needs both.
  for (const auto& job : jobs) {
    Answer m = call(job["cmd"].get<std::string>(), job["args"].dump());
    ASSERT_TRUE(m.ok()) << m.body;
    results.push_back(*json::parse_value(m.body));
  }
  const json::Value edits = carried(json::Value{{"playheadTimeTicks", 1000000}, {"results", results}})["edits"];
  ASSERT_EQ(edits.size(), 2u) << edits.dump();
  // Both edits go in as one batch against the same project, so a single answer holds the finished
  // state.
  Answer applied = call("editor_apply_command", json::Value{{"args", {{"project", *json::parse_value(project)},
                                                                        {"command", {{"type", "batch"}, {"payload", {{"commands", edits}}}}}}}}.dump());
  ASSERT_TRUE(applied.ok()) << applied.body;
  project = (*json::parse_value(applied.body))["project"].dump();

  const auto after = measured(1'000'000);
  // Coming somewhat closer is not enough: less than a third of the cast may remain.
  EXPECT_LT(cast(after, reference), cast(before, reference) / 3)
      << "balance " << after.mean_r << "," << after.mean_g << "," << after.mean_b << " against " << reference.mean_r << ","
      << reference.mean_g << "," << reference.mean_b;
  // The range is checked at both ends, black here and white below. Each has to come nearer to the
  // reference, with no fixed share demanded.
  EXPECT_LT(std::fabs(after.black - reference.black), std::fabs(before.black - reference.black));
  EXPECT_LT(std::fabs(after.white - reference.white), std::fabs(before.white - reference.white));
}

// Requests in plain words carried out as the assistant panel does (planned by the rules,
// dispatched, carried out and applied through the editor) and drawn: the logo lands in the top
// right corner of the frame and the title in its top third.
TEST_F(PreviewCommands, PlainWordsPlaceTheLogoAndTheTitleWhereTheySay) {
  namespace fs = std::filesystem;
  // The backdrop is the grey 0x40 = 64 in each channel, so it meets neither the test for red nor
  // the one for white below, and the pixels found belong to the logo or the title.
  const fs::path grey = home.root / "grey.png", logo = home.root / "logo.png";
  for (const auto& [source, file] : {std::pair{"color=c=0x404040:s=64x36", grey}, std::pair{"color=c=red:s=48x48", logo}}) {
    const auto made = test_support::lavfi_picture(source, file.string());
    ASSERT_TRUE(made) << made.why;
  }
  // Must equal the canvas size in the project below, because lit refuses a frame of another size.
  const std::uint32_t W = 320, H = 180;
  json::Value project = *json::parse_value(
      R"({"metadata":{"id":"pw","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"version":1,)"
      R"("scenes":[{"id":"s","name":"S","isMain":true,"bookmarks":[],"createdAt":"c","updatedAt":"u","tracks":{)"
      R"("main":{"type":"video","id":"m","name":"M","elements":[{"type":"image","id":"bg","name":"grey.png","startTime":0,)"
      R"("duration":4000000,"mediaId":"grey"}]},)"
      R"("overlay":[{"type":"video","id":"ov","name":"O","elements":[{"type":"image","id":"logo","name":"logo.png",)"
      R"("startTime":0,"duration":4000000,"mediaId":"logo"}]}],"audio":[]}}],"currentSceneId":"s",)"
      R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":320,"height":180},)"
      R"("background":{"type":"color","color":"#000000"}}})");
  const json::Value paths{{"grey", grey.string()}, {"logo", logo.string()}};
  // What the panel sends the planner: the elements as the timeline shows them.
  auto scene_view = [&] {
    // Built anew from the current project for each request, so the second one sees the logo as the
    // first left it.
    json::Value elements = json::Value::array();
    const auto& tracks = project["scenes"][0]["tracks"];
    auto add = [&](const json::Value& track, const char* kind) {
      for (const auto& e : track["elements"]) {
        // The timeline wants an end, while the project stores a duration, so the end is start plus
        // duration: 0 + 4000000 here. A text is labelled with its content, other elements with
        // their name.
        json::Value x{{"id", e["id"]}, {"kind", e["type"]}, {"trackId", track["id"]}, {"trackKind", kind},
                        {"start", e["startTime"]}, {"end", e["startTime"].get<std::int64_t>() + e["duration"].get<std::int64_t>()},
                        {"label", e["type"] == "text" ? e["params"]["content"] : e["name"]}};
        if (e["type"] == "text") x["text"] = e["params"]["content"];
        elements.push_back(std::move(x));
      }
    };
    for (const auto& t : tracks["overlay"]) add(t, "overlay");
    add(tracks["main"], "main");
    return json::Value{{"mode", "execute"}, {"intent", "edit"},
                         {"scene", {{"elements", elements}, {"selection", json::Value::array()}, {"playhead", 0}}}};
  };
  // Takes one sentence the whole way: planned into a step, dispatched, turned into an edit and
  // applied. The changed project replaces the old one, so the requests build on each other and
  // their order matters.
  auto ask = [&](const std::string& words) {
    Answer planned = call("agent_plan_request", json::Value{{"payload", {{"message", words}, {"context", scene_view()}}}}.dump());
    ASSERT_TRUE(planned.ok()) << planned.body;
    const json::Value steps = (*json::parse_value(planned.body))["steps"];
    // Exactly one step is expected, since the code below carries out the first and would leave out
    // others.
    ASSERT_EQ(steps.size(), 1u) << words << ": " << planned.body;
    // Nothing is selected, so the logo has to be found from the words and the scene.
    const json::Value context{{"selectedElementId", nullptr}, {"selectedTrackId", nullptr}, {"playheadTimeTicks", 0}};
    Answer reply = call("agent_dispatch_action", json::Value{{"args", {{"actionType", steps[0]["type"]},
                                                                          {"parameters", steps[0]["parameters"]},
                                                                          {"context", context}}}}.dump());
    ASSERT_TRUE(reply.ok()) << reply.body;
    const json::Value dispatched = *json::parse_value(reply.body);
    // A reply can arrive without an error and still say that the action was turned down, so the
    // flag inside it is checked as well.
    ASSERT_EQ(dispatched["ok"], true) << reply.body;
    Answer carried = call("agent_planned_edits", json::Value{{"args", {{"planned", dispatched["planned"]}, {"project", project},
                                                                         {"context", context}}}}.dump());
    ASSERT_TRUE(carried.ok()) << words << ": " << carried.body;
    const json::Value edits = (*json::parse_value(carried.body))["edits"];
    ASSERT_EQ(edits.size(), 1u) << carried.body;
    Answer applied = call("editor_apply_command", json::Value{{"args", {{"project", project}, {"command", edits[0]}}}}.dump());
    ASSERT_TRUE(applied.ok()) << applied.body;
    project = (*json::parse_value(applied.body))["project"];
  };
  ASSERT_EQ(answer_of(call("render_init", "{}")), "null");
  // The box of the pixels a test picks out of the frame at 1 s: left, top, right, bottom.
  auto lit = [&](auto&& pick) {
    Answer f = call("render_frame", json::Value{{"args", {{"mediaTimeTicks", 1000000}, {"project", project},
                                                            {"mediaPaths", paths}}}}.dump());
    EXPECT_EQ(f.kind, Answer::Kind::Bytes) << f.body;
    const Frame fr = frame_of(f);
    // Starts inside out, with left and top at the far edges and right and bottom at 0, so the
    // first pixel found sets all four. If none is found, left stays greater than right.
    std::array<std::uint32_t, 4> box{W, H, 0, 0};
    if (fr.width != W || fr.height != H) return box;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const std::uint8_t* p = fr.rgba + (static_cast<std::size_t>(y) * W + x) * 4;
        if (!pick(p[0], p[1], p[2])) continue;
        // Right and bottom are one past the last pixel: a single pixel at (5, 7) gives 5, 7, 6, 8.
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
      }
    return box;
  };
  // The limits leave room for edge pixels blended with the backdrop, which simply do not count.
  auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
  auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };

  // Made smaller first, so that the corner request then places the logo at its final size.
  ask("scale the logo to 25%");
  ask("put the logo in the top right corner");
  const auto logo_box = lit(red);
  // For the 320 x 180 frame the box must begin at column 160 or later and end by row 90, which is
  // the top right quarter.
  EXPECT_GE(logo_box[0], W / 2) << "left " << logo_box[0];
  EXPECT_LE(logo_box[3], H / 2) << "bottom " << logo_box[3];
  // Past column 240. This also catches a frame with no red at all, whose empty box has 0 on the
  // right and would pass the two checks above.
  EXPECT_GT(logo_box[2], W * 3 / 4) << "right " << logo_box[2] << ": in the corner, not beside the centre";
  EXPECT_LT(logo_box[1], H / 4) << "top " << logo_box[1];
  EXPECT_GT(logo_box[1], 0u) << "a margin above it";
  EXPECT_LT(logo_box[2], W) << "a margin beside it";

  ask("add a text overlay saying Hello at the top");
  const auto title_box = lit(white);
  // An empty box has its bottom at 0 and would pass the check for the top third, so the letters
  // must be found first.
  ASSERT_LT(title_box[0], title_box[2]) << "the title's letters are drawn";
  EXPECT_LE(title_box[3], H / 3) << "bottom " << title_box[3];
  EXPECT_GT(title_box[1], 0u) << "the whole title shows";
}
