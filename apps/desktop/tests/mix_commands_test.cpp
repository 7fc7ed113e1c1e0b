// The scene's sound through the command table: the mix into the private folder, its one-time
// hand-over to the page, the errors, and a file's waveform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "desktop/headless.h"
#include "json/parse.h"
#include "json/write.h"
#include "shell_test_support.h"
#include "test-support/tools.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {
class MixCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    tone_ = (home.root / "tone.wav").string();
    const auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "sine=f=440:d=2", tone_});
    ASSERT_TRUE(made) << made.why;
  }
  Answer raw(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  json::Value ok(std::string_view name, const std::string& args) {
    Answer a = raw(name, args);
    EXPECT_TRUE(a.ok()) << a.body;
    return a.ok() ? *json::parse_value(a.body) : json::Value();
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
  json::Value v = ok("mix_scene_audio", mix_args(tone_));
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
  json::Value v = ok("mix_scene_audio", mix_args(tone_, ",\"outputPath\":\"" + out + "\""));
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
  json::Value v = ok("mix_scene_audio", mix_args(tone_, block));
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
  json::Value v = ok("media_waveform", "{\"path\":\"" + tone_ + "\",\"bucketsPerSecond\":10}");
  EXPECT_EQ(v["bucketsPerSecond"], 10);
  EXPECT_EQ(v["durationTicks"], 2000000);
  ASSERT_EQ(v["peaks"].size(), 20u);
  // A steady tone: every bucket alike, at the sine's RMS (amplitude 1/8 over √2).
  for (const auto& p : v["peaks"]) EXPECT_NEAR(p.get<double>(), 0.125 / std::sqrt(2.0), 0.002);
  EXPECT_EQ(raw("media_waveform", "{\"path\":\"" + tone_ + "\",\"bucketsPerSecond\":0}").body,
            "bucketsPerSecond must be above 0");
  EXPECT_FALSE(raw("media_waveform", "{\"path\":\"/no/such.wav\",\"bucketsPerSecond\":10}").ok());
}

// A video whose sound starts half a second after its picture: the waveform counts from the
// file's start, silent until the sound begins, as the clip plays it.
TEST_F(MixCommands, WaveformOfASoundThatStartsLate) {
  const std::string late = (home.root / "late.mp4").string();
  const auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "color=c=red:s=64x36:r=25:d=2", "-itsoffset", "0.5", "-f",
                                                  "lavfi", "-i", "sine=f=440:d=1", "-c:v", "mpeg4", "-c:a", "aac", late});
  ASSERT_TRUE(made) << made.why;
  json::Value v = ok("media_waveform", R"({"path":")" + late + R"(","bucketsPerSecond":10})");
  ASSERT_GE(v["peaks"].size(), 15u);
  for (int k = 0; k < 4; ++k) EXPECT_LT(v["peaks"][k].get<double>(), 0.01) << "bucket " << k;
  for (int k = 6; k < 14; ++k) EXPECT_NEAR(v["peaks"][k].get<double>(), 0.125 / std::sqrt(2.0), 0.01) << "bucket " << k;
  EXPECT_NEAR(v["durationTicks"].get<double>(), 1.5e6, 0.05e6);
}

// "Add an echo to the sound": the tool call through dispatch and its translation puts the effect
// on the clip, and the scene's mix has the echo where the clip's own sound has stopped.
TEST_F(MixCommands, AnAudioEffectFromTheAssistantIsInTheMix) {
  const std::string burst = (home.root / "burst.wav").string();
  const auto made = test_support::ffmpeg_fixture(
      {"-f", "lavfi", "-i", "sine=f=500:d=1.5", "-af", "volume='if(lt(t,0.3),1,0)':eval=frame", burst});
  ASSERT_TRUE(made) << made.why;
  // The mix's left channel between two times, as the RMS of its 16-bit samples.
  auto rms = [&](const json::Value& mix, double from, double to) {
    Answer wav = raw("take_scene_audio", json::Value{{"path", mix["path"]}}.dump());
    EXPECT_EQ(wav.kind, Answer::Kind::Bytes) << wav.body;
    const std::size_t data = wav.body.find("data") + 8;
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(from * 48000); i < static_cast<std::size_t>(to * 48000); ++i, ++n) {
      const std::size_t at = data + i * 4;
      if (at + 1 >= wav.body.size()) break;
      const auto s = static_cast<std::int16_t>(static_cast<unsigned char>(wav.body[at]) |
                                               (static_cast<unsigned char>(wav.body[at + 1]) << 8));
      sum += static_cast<double>(s) * s;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) / 32768.0 : 0.0;
  };
  json::Value args = *json::parse_value(mix_args(burst));
  args["args"]["project"]["scenes"][0]["tracks"]["audio"][0]["elements"][0]["startTime"] = 0;
  const double dry = rms(ok("mix_scene_audio", args.dump()), 0.7, 1.0);

  const json::Value reply = ok("agent_dispatch_action",
                                 R"({"args":{"actionType":"apply_audio_echo","parameters":{"elementId":"a1","intensity":1},)"
                                 R"("context":{"selectedElementId":"a1","selectedTrackId":"t2","playheadTimeTicks":0}}})");
  ASSERT_EQ(reply["planned"]["kind"], "applyAudioEffect") << reply.dump();
  const json::Value carried = ok("agent_planned_edits", json::Value{{"args", {{"planned", reply["planned"]},
                                                                                  {"project", args["args"]["project"]}}}}.dump());
  const json::Value applied = ok("editor_apply_command", json::Value{{"args", {{"project", args["args"]["project"]},
                                                                                   {"command", carried["edits"][0]}}}}.dump());
  args["args"]["project"] = applied["project"];
  const double wet = rms(ok("mix_scene_audio", args.dump()), 0.7, 1.0);
  EXPECT_LT(dry, 0.001);
  EXPECT_GT(wet, 0.01) << "the echo sounds after the burst";
}

// The stretches of source the page draws a scene's clips' outlines from, by the time model: a
// rate, reversal (the editor's tag), a loop within a length the page gives, a frozen frame.
TEST_F(MixCommands, ClipSourcePiecesFollowTheTimeModel) {
  const std::string project =
      R"({"metadata":{"id":"p","name":"P","duration":0},"currentSceneId":"s",)"
      R"("settings":{"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000"}},)"
      R"("scenes":[{"id":"s","name":"S","tracks":{"overlay":[],"main":{"type":"video","id":"t1","name":"T",)"
      R"("elements":[{"type":"video","id":"v","name":"V [reversed]","duration":1000000,"startTime":0,)"
      R"("trimStart":0,"trimEnd":500000,"mediaId":"m"},)"
      R"({"type":"video","id":"still","name":"F","duration":1000000,"startTime":1000000,"mediaId":"m",)"
      R"("freezeAtTicks":300000}]},)"
      R"("audio":[{"type":"audio","id":"t2","name":"A","elements":[)"
      R"({"type":"audio","id":"fast","name":"Tone","duration":1500000,"startTime":0,"trimStart":100000,)"
      R"("sourceType":"upload","mediaId":"a","retime":{"rate":2}},)"
      R"({"type":"audio","id":"round","name":"Tone [loop]","duration":3000000,"startTime":2000000,)"
      R"("sourceType":"upload","mediaId":"a"}]}]}}]})";
  json::Value v = ok("clip_source_pieces", R"({"args":{"project":)" + project +
                                                 R"(,"mediaDurations":{"a":1000000,"m":2000000}}})");
  const json::Value& clips = v["clips"];
  EXPECT_EQ(clips["fast"]["rate"], 2.0);
  EXPECT_EQ(json::to_text(clips["fast"]["pieces"]), "[[0,450000,100000,999999]]");  // then the last frame is held
  EXPECT_EQ(clips["v"]["rate"], 1.0);
  EXPECT_EQ(json::to_text(clips["v"]["pieces"]), "[[0,1000000,1499999,499999]]");
  EXPECT_EQ(json::to_text(clips["still"]["pieces"]), "[]");
  ASSERT_EQ(clips["round"]["pieces"].size(), 3u);
  for (const auto& p : clips["round"]["pieces"]) {
    EXPECT_LE(p[2].get<std::int64_t>(), 1);
    EXPECT_GE(p[3].get<std::int64_t>(), 999990);
  }
  EXPECT_EQ(raw("clip_source_pieces", R"({"args":{"project":)" + project + R"(,"sceneId":"nope"}})").body,
            "no scene nope");
}

// A GIF whose asset entry records a duration short of its last frame (1 s of its 1.5 s, at the
// rate ffmpeg guesses): the outlines of a looped clip play up to its last frame's start at 1 s,
// hold that frame and wrap where its frames end, at 1.5 s, as the picture plays.
TEST_F(MixCommands, ClipSourcePiecesOfAnAnimationFollowItsFrames) {
  const std::string gif = (home.root / "three.gif").string();
  const auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.5", "-f", "lavfi", "-i",
                                                  "color=c=lime:s=16x16:d=0.5", "-f", "lavfi", "-i", "color=c=blue:s=16x16:d=0.5",
                                                  "-filter_complex", "concat=n=3:v=1,fps=2,format=rgb24", "-loop", "-1", gif});
  ASSERT_TRUE(made) << made.why;
  const std::string project =
      R"({"metadata":{"id":"p","name":"P","duration":0},"currentSceneId":"s",)"
      R"("settings":{"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000"}},)"
      R"("mediaAssets":[{"id":"g","localPath":")" + gif + R"(","duration":1,"fps":2}],)"
      R"("scenes":[{"id":"s","name":"S","tracks":{"overlay":[],"main":{"type":"video","id":"t1","name":"T",)"
      R"("elements":[{"type":"video","id":"v","name":"V [loop]","duration":3000000,"startTime":0,"mediaId":"g"}]}}}]})";
  json::Value v = ok("clip_source_pieces", R"({"args":{"project":)" + project + "}}");
  EXPECT_EQ(json::to_text(v["clips"]["v"]["pieces"]), "[[0,999999,0,999999],[1500000,2499999,0,999999]]");
}
