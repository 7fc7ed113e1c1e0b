// The scene's sound through the command table: the mix into the private folder, its one-time
// hand-over to the page, the errors, and a file's waveform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "desktop/headless.h"
#include "jsonio/parse.h"
#include "shell_test_support.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {
class MixCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    tone_ = (home.root / "tone.wav").string();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=2 '" + tone_ + "'").c_str()), 0);
  }
  Answer raw(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  jsonio::Value ok(std::string_view name, const std::string& args) {
    Answer a = raw(name, args);
    EXPECT_TRUE(a.ok()) << a.body;
    return a.ok() ? *jsonio::parse_value(a.body) : jsonio::Value();
  }
  std::string mix_args(const std::string& media_path, const std::string& extra = "") {
    return R"({"args":{"project":{"metadata":{"id":"p","name":"P","duration":0},"currentSceneId":"s",)"
           R"("settings":{"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000"}},)"
           R"("scenes":[{"id":"s","name":"S","tracks":{"overlay":[],"main":{"type":"video","id":"t1","name":"T",)"
           R"("elements":[]},"audio":[{"type":"audio","id":"t2","name":"A","elements":[{"type":"audio","id":"a1",)"
           R"("name":"Tone","duration":1500000,"startTime":250000,"sourceType":"upload","mediaId":"m1"}]}]}}]},)"
           R"("mediaPaths":{"m1":")" +
           media_path + "\"}" + extra + "}}";
  }
  // The mixes left in the program's private temporary folder.
  std::size_t mixes_left() {
    std::size_t n = 0;
    const fs::path dir = home.root / "tmp" / ("zephrak-agent-" + std::to_string(::geteuid()));
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) n += e.path().filename().string().rfind("vornelo-mix-", 0) == 0;
    return n;
  }
  shell_test::TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  std::string tone_;
};
}  // namespace

TEST_F(MixCommands, MixIntoThePrivateFolderThenHandOverOnce) {
  jsonio::Value v = ok("mix_scene_audio", mix_args(tone_));
  const std::string path = v["path"].get<std::string>();
  EXPECT_EQ(v["durationTicks"], 1750000);
  EXPECT_EQ(v["sampleRate"], 48000);
  EXPECT_EQ(v["channels"], 2);
  EXPECT_EQ(fs::path(path).parent_path(), home.root / "tmp" / ("zephrak-agent-" + std::to_string(::geteuid())));
  EXPECT_EQ(shell_test::mode_of(path) & 0777, 0600u);
  // A short header, then 1.75 s of 16-bit stereo at 48 kHz.
  EXPECT_GE(fs::file_size(path), 44u + 84000u * 4);
  EXPECT_LT(fs::file_size(path), 200u + 84000u * 4);

  Answer taken = raw("take_scene_audio", "{\"path\":\"" + path + "\"}");
  ASSERT_TRUE(taken.ok()) << taken.body;
  EXPECT_EQ(taken.kind, Answer::Kind::Bytes);
  EXPECT_EQ(taken.body.substr(0, 4), "RIFF");
  EXPECT_FALSE(fs::exists(path));
  // Only our own mixes are handed over (and removed).
  EXPECT_EQ(raw("take_scene_audio", "{\"path\":\"" + tone_ + "\"}").body, "not a scene mix: " + tone_);
  EXPECT_TRUE(fs::exists(tone_));
  EXPECT_FALSE(raw("take_scene_audio", "{\"path\":\"" + path + "\"}").ok());
}

TEST_F(MixCommands, AGivenOutputAndErrors) {
  const std::string out = (home.root / "out.wav").string();
  jsonio::Value v = ok("mix_scene_audio", mix_args(tone_, ",\"outputPath\":\"" + out + "\""));
  EXPECT_EQ(v["path"], out);
  EXPECT_TRUE(fs::exists(out));

  const std::string gone = (home.root / "gone.wav").string();
  EXPECT_EQ(raw("mix_scene_audio", mix_args(gone)).body, "cannot mix a1: media file not found: " + gone);
  EXPECT_EQ(mixes_left(), 0u);
  EXPECT_EQ(raw("mix_scene_audio", mix_args(tone_, ",\"sceneId\":\"x\"")).body, "scene not found: x");
  EXPECT_EQ(raw("mix_scene_audio", R"({"args":{"project":{}}})").body.rfind("invalid project: ", 0), 0u);
}

TEST_F(MixCommands, BlockByBlockFromThePlayhead) {
  // 1.75 s in blocks of 1 s, the playhead in the second: that block first, then the first, then
  // none, leaving no file behind.
  const std::string block = R"(,"blockTicks":1000000,"startTicks":1200000)";
  jsonio::Value v = ok("mix_scene_audio", mix_args(tone_, block));
  EXPECT_EQ(v["durationTicks"], 1750000);
  ASSERT_EQ(v["blocks"].size(), 2u);
  EXPECT_EQ(v["blocks"][1]["startTicks"], 1000000);
  EXPECT_EQ(v["blocks"][1]["durationTicks"], 750000);
  EXPECT_EQ(v["blockIndex"], 1);
  const std::string path = v["path"].get<std::string>();
  EXPECT_EQ(shell_test::mode_of(path) & 0777, 0600u);
  EXPECT_GE(fs::file_size(path), 44u + 36000u * 4);
  EXPECT_LT(fs::file_size(path), 200u + 36000u * 4);
  ASSERT_TRUE(raw("take_scene_audio", "{\"path\":\"" + path + "\"}").ok());

  const std::string k1 = v["blocks"][1]["key"].get<std::string>(), k0 = v["blocks"][0]["key"].get<std::string>();
  v = ok("mix_scene_audio", mix_args(tone_, block + R"(,"knownKeys":[")" + k1 + "\"]"));
  EXPECT_EQ(v["blockIndex"], 0);
  ASSERT_TRUE(raw("take_scene_audio", "{\"path\":\"" + v["path"].get<std::string>() + "\"}").ok());
  v = ok("mix_scene_audio", mix_args(tone_, block + R"(,"knownKeys":[")" + k1 + "\",\"" + k0 + "\"]"));
  EXPECT_TRUE(v["blockIndex"].is_null());
  EXPECT_FALSE(v.contains("path"));
  EXPECT_EQ(mixes_left(), 0u);
  EXPECT_EQ(raw("mix_scene_audio", mix_args(tone_, R"(,"blockTicks":0)")).body, "blockTicks must be at least 10000");
  EXPECT_EQ(mixes_left(), 0u);
}

TEST_F(MixCommands, WaveformOfAFile) {
  jsonio::Value v = ok("media_waveform", "{\"path\":\"" + tone_ + "\",\"bucketsPerSecond\":10}");
  EXPECT_EQ(v["bucketsPerSecond"], 10);
  EXPECT_EQ(v["durationTicks"], 2000000);
  ASSERT_EQ(v["peaks"].size(), 20u);
  // A steady tone: every bucket alike, at the sine's RMS (amplitude 1/8 over √2).
  for (const auto& p : v["peaks"]) EXPECT_NEAR(p.get<double>(), 0.125 / std::sqrt(2.0), 0.002);
  EXPECT_EQ(raw("media_waveform", "{\"path\":\"" + tone_ + "\",\"bucketsPerSecond\":0}").body,
            "bucketsPerSecond must be above 0");
  EXPECT_FALSE(raw("media_waveform", "{\"path\":\"/no/such.wav\",\"bucketsPerSecond\":10}").ok());
}
