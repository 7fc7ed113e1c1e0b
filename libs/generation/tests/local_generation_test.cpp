// Images, music and upscaling against a scripted media server on 127.0.0.1: the exact body bytes
// per endpoint, the clamps and caps, the order of the checks (nothing is sent until every check
// has passed) and the reading of the replies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "generation/image_generation.h"
#include "generation/local_generation.h"
#include "http-client/fake_server.h"
#include "json/write.h"
#include "model-install/catalogue.h"
#include "test-support/temp_dir.h"

using namespace generation;
namespace fs = std::filesystem;

namespace {
// A scripted media server beside a temporary tree with an empty models folder, so each test
// decides for itself what is installed. Everything under root goes when the fixture does.
struct ModelsAndMedia {
  http::testing::FakeServer fake;
  fs::path root, models;
  local_ai::EnvVars env;
  local_ai::ChildSlot a, b, c;
  std::atomic<bool> down{false};
  local_ai::Support support;
  ModelsAndMedia() {
    root = test_support::make_temp_dir("vornelo-generation");
    models = root / "models";
    fs::create_directories(models);
    // Home lookups through this variable stay inside the temporary tree.
    env["HOME"] = (root / "home").string();
    fake.on("/health", {200, {}, "{}"});
  }
  ~ModelsAndMedia() { test_support::remove_temp_dir(root); }
  // Tests call it again after a change to env, so that the new object is built from the current
  // values.
  local_ai::Services services() {
    return {env, models, 0, static_cast<std::uint16_t>(fake.port()), a, b, c, {}, {}, down, support};
  }
  // An empty file at this path is enough for the upscaling gate. Nothing removes it before the
  // fixture ends.
  void install_upscaler() {
    fs::create_directories(models / "real-esrgan");
    std::ofstream(models / "real-esrgan/RealESRGAN_x4plus.pth") << "";
  }
  // Requests other than the health probe, so a probe alone does not count as sending.
  std::size_t posts() { return fake.seen().size() - fake.count("/health"); }
};
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

// The table covers both ends of the clamp (0 becomes 256, 4294967295 becomes 1280), a strength of
// 0.9 that is dropped without a reference, an empty reference that still selects "/i2i", and an
// infinite strength that goes out as null.
TEST(ImageGeneration, EndpointAndBodyBytes) {
  struct Case {
    const char* name;
    ImageRequest req;
    const char* path;
    const char* body;
  } cases[] = {
      {"clamped sides", {"cat", std::nullopt, 0.9f, 100, 5000}, "/t2i", R"({"height":1280,"prompt":"cat","width":256})"},
      {"sides kept", {"", std::nullopt, std::nullopt, 512, 768}, "/t2i", R"({"height":768,"prompt":"","width":512})"},
      {"default strength", {"-p x", "QUJD", std::nullopt, 256, 1280}, "/i2i",
       R"({"denoising_strength":0.4000000059604645,"height":1280,"image_base64":"QUJD","prompt":"-p x","width":256})"},
      {"given strength, empty reference", {"p", "", 0.75f, 300, 300}, "/i2i",
       R"({"denoising_strength":0.75,"height":300,"image_base64":"","prompt":"p","width":300})"},
      {"endless strength", {"p", "x", kInf, 4294967295u, 0}, "/i2i",
       R"({"denoising_strength":null,"height":256,"image_base64":"x","prompt":"p","width":1280})"},
  };
  ModelsAndMedia m;
  // With this variable set the image gate passes although the models folder is empty.
  m.env["SD_CPP_DIFFUSION_MODEL"] = "/m.gguf";
  // Neither route declares JPEG, which lets the type check below tell a fixed type from a copied
  // one.
  m.fake.on("/t2i", {200, {}, "JPG", "image/png"});
  m.fake.on("/i2i", {200, {}, "JPG", "text/plain"});
  for (const auto& c : cases) {
    auto [path, body] = image_request_body(c.req);
    EXPECT_EQ(path, c.path) << c.name;
    EXPECT_EQ(json::to_text(body), c.body) << c.name;
    auto s = m.services();
    auto r = generate_image_on_device(s, [] { return true; }, c.req);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->content_type, "image/jpeg") << "whatever the reply declares";
    // Base64 of the three bytes "JPG".
    EXPECT_EQ(r->data, "SlBH");
    EXPECT_EQ(m.fake.seen().back().path, c.path);
    EXPECT_EQ(m.fake.seen().back().body, c.body) << c.name;
  }
}

// Each step removes one obstacle and expects the next error: the setting off, then no model, then
// a server that answers 503.
TEST(ImageGeneration, SettingThenModelThenServer) {
  ModelsAndMedia m;
  ImageRequest r{"cat", std::nullopt, std::nullopt, 512, 512};
  auto s = m.services();
  auto off = generate_image_on_device(s, [] { return false; }, r);
  EXPECT_EQ(off.error(), kImageGenTurnedOff) << "the setting comes before the missing model";
  auto missing = generate_image_on_device(s, [] { return true; }, r);
  EXPECT_EQ(missing.error(), "Image generation isn't installed yet. Download the model (4.4 GB) to use this \u2014 it runs "
                             "on your device, with no credits.");
  EXPECT_EQ(m.fake.seen().size(), 0u) << "not even a health probe";
  m.env["SD_CPP_DIFFUSION_MODEL"] = "x";
  m.fake.on("/t2i", {503, {}, R"({"detail":"Image generation model not installed"})"});
  auto s2 = m.services();
  EXPECT_EQ(generate_image_on_device(s2, [] { return true; }, r).error(),
            "Media server error: HTTP status server error (503 Service Unavailable) for url (http://127.0.0.1:" +
                std::to_string(m.fake.port()) + "/t2i)");
}

TEST(MusicGeneration, ClampsAndTheGate) {
  struct Case {
    float in;
    const char* out;
  } cases[] = {{0.5f, "1.0"}, {600, "120.0"}, {kInf, "120.0"}, {-kInf, "1.0"}, {kNaN, "null"}, {10.1f, "10.100000381469727"}};
  // The number is compared as text, so 1 must be written "1.0". The spaces around the prompt stay:
  // the blank check trims nothing.
  for (const auto& c : cases)
    EXPECT_EQ(json::to_text(music_body(" lo fi ", c.in)), std::string(R"({"duration_seconds":)") + c.out +
                                                                 R"(,"prompt":" lo fi "})")
        << c.in;
  ModelsAndMedia m;
  auto s = m.services();
  // U+3000, the ideographic space, counts as white space too.
  EXPECT_EQ(generate_music_local(s, " \t\u3000", 10).error(), "Music generation needs a description of the track you want.");
  // The gate reads this computer's memory: a machine of 16 GB or more is told to download the model.
  EXPECT_EQ(generate_music_local(s, "cat", 10).error(),
            model_install::device_ram_mb() >= 16000
                ? "Music generation isn't installed yet. Download the model (3.1 GB) to use this \u2014 it runs on your "
                  "device, with no credits."
                : "Music generation needs 16 GB memory. This device doesn't meet that, so it isn't offered here.");
  // Neither refusal reached the server, even for a health probe.
  EXPECT_EQ(m.fake.seen().size(), 0u);
}

TEST(Upscaling, ChecksInOrderThenTheBody) {
  ModelsAndMedia m;
  fs::path input = m.root / "in.png";
  std::ofstream(input) << "png";
  // Put into the expected JSON without escaping, which works while the temporary path holds no
  // quote or backslash.
  const std::string in = input.string();
  const std::string gone = (m.root / "gone.png").string();
  const std::string not_installed =
      "Upscaling isn't installed yet. Download the model (0.1 GB) to use this \u2014 it runs on your device, with no credits.";
  // The reply is the same for every scale: the path is passed on as it stands, even when 4 was
  // asked for.
  m.fake.on("/upscale", {200, {}, R"({"output_path":"/x/in-upscaled-2x.png"})"});
  // The first three cases each break two rules at once, so the error shows which check runs first:
  // kind before input, input before gate, gate before cap. The first also shows trimming and
  // lower-casing beyond ASCII.
  struct Case {
    const char* name;
    bool installed;
    std::string path;
    std::uint32_t scale;
    std::string kind;
    std::string want;  // error text, or the body sent when it starts with "{"
  } cases[] = {
      {"unknown kind before the missing input", false, gone, 2, " \u00c9CHO\t", "Unknown upscale kind \"\u00e9cho\". Expected \"image\" or \"video\"."},
      {"missing input before the gate", false, gone, 2, "image", "Upscale input not found: " + gone},
      {"gate before the cap", false, in, 9, "image", not_installed},
      {"image cap", true, in, 5, "image", "Upscaling images is capped at 4x on this device (you asked for 5x)."},
      {"video cap", true, in, 3, "\u2003Video ", "Upscaling videos is capped at 2x on this device (you asked for 3x)."},
      {"image at four", true, in, 4, "image", R"({"input_path":")" + in + R"(","kind":"image","scale":4})"},
      {"image at three", true, in, 3, "IMAGE", R"({"input_path":")" + in + R"(","kind":"image","scale":3})"},
      {"zero becomes two", true, in, 0, "video", R"({"input_path":")" + in + R"(","kind":"video","scale":2})"},
      {"a folder exists too", true, m.root.string(), 1, "image",
       R"({"input_path":")" + m.root.string() + R"(","kind":"image","scale":2})"},
  };
  for (const auto& c : cases) {
    // Once installed the model stays for the later cases, so those that need it missing must come
    // first in the table.
    if (c.installed) m.install_upscaler();
    std::size_t before = m.posts();
    auto s = m.services();
    auto r = upscale_local(s, c.path, c.scale, c.kind);
    // No error text here starts with a brace, so the first character tells a body from an error.
    if (c.want[0] == '{') {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, "/x/in-upscaled-2x.png");
      EXPECT_EQ(m.fake.seen().back().body, c.want) << c.name;
    } else {
      // A success is turned into "ok", so an unexpected pass fails the comparison and never asks
      // for an error that is not there.
      EXPECT_EQ(r ? std::string("ok") : r.error(), c.want) << c.name;
      EXPECT_EQ(m.posts(), before) << c.name << ": nothing is sent";
    }
  }
}

// An empty path is accepted, since only the type is checked; an array, a number and a missing key
// share one error.
TEST(Upscaling, ReplyReading) {
  struct Case {
    const char* reply;
    std::string want;
  } cases[] = {
      {R"({"output_path":""})", ""},
      {R"(["/a"])", "error: Upscale response missing output_path"},
      {R"({"output_path":7})", "error: Upscale response missing output_path"},
      {R"({})", "error: Upscale response missing output_path"},
  };
  for (const auto& c : cases) {
    auto r = read_upscale_reply(c.reply);
    EXPECT_EQ(r ? *r : "error: " + r.error(), c.want) << c.reply;
  }
  auto bad = read_upscale_reply("not json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Upscale response was not JSON: ", 0), 0u) << bad.error();

  // The server's detail reaches the user through the JSON POST.
  ModelsAndMedia m;
  m.install_upscaler();
  fs::path input = m.root / "v.mp4";
  // Existence is all that is checked, so an empty file will do.
  std::ofstream(input) << "";
  m.fake.on("/upscale", {500, {}, R"({"detail":"Upscaling failed: no Vulkan device"})"});
  auto s = m.services();
  // The detail is the whole error here, with no status or address around it, unlike the raw POST
  // used for images.
  EXPECT_EQ(upscale_local(s, input.string(), 2, "video").error(), "Upscaling failed: no Vulkan device");
}
