// The audio job commands through the real command table: argument refusals, the cancel command
// and one real voice change and mix with ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "desktop/dispatcher.h"
#include "json/json.h"
#include "shell_test_support.h"
#include "test-support/tools.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {

// Calls the audio commands by name in a started headless app and compares the answers: refusals
// word for word, then one voice change and one mix that really run. Each test has its own home
// holding a short tone, which SetUp makes before the test body and which serves as input to both
// jobs. A call goes through one helper into the command table and comes back as a kind and a body.
// Events sent meanwhile gather in the app's platform, where the tests look through them
// afterwards.
class AudioMlCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    wav = home.root / "v.wav";
    const auto made = test_support::ffmpeg_fixture(
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac", "2", wav.native()});
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a tone that was
    // not made.
    ASSERT_TRUE(made) << made.why;
  }
  Answer call(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  shell_test::TempHome home;
  // Built from home, so it must stay declared after it. Members are destroyed in reverse order, so
  // the app also goes before the home it runs in.
  HeadlessApp h = shell_test::started_app(home);
  fs::path wav;
};

// The rows go from arguments that do not decode to values the command itself refuses. Decoding
// comes first: a model of 5 is refused although the audio path "a" names no real file. Then the
// file is looked for before the preset: /nowhere.wav with preset "alien" is answered about the
// file. " Alien " comes back trimmed but with its capital, and tone with formant alone does not
// count as custom params.
TEST_F(AudioMlCommands, BadArgumentsStartNothing) {
  // The path is put between quotes without escaping, which holds while it has no quote or
  // backslash.
  const std::string v = "\"" + wav.native() + "\"";
  struct Case {
    const char* name;
    std::string args;
    std::string want;
  } cases[] = {
      {"separate_stems", "{}", "invalid args `audioPath` for command `separate_stems`: command separate_stems missing required key audioPath"},
      {"isolate_voice", R"({"audioPath":3})", "invalid args `audioPath` for command `isolate_voice`: invalid type: integer `3`, expected a string"},
      {"separate_stems", R"({"audioPath":"a","model":5})", "invalid args `model` for command `separate_stems`: invalid type: integer `5`, expected a string"},
      {"set_stem_mix", R"({"stemsDir":"d","gains":{"vocals":"1"}})", "invalid args `gains` for command `set_stem_mix`: invalid type: string \"1\", expected f32"},
      {"set_stem_mix", R"({"stemsDir":"d","gains":{"vocals":null}})", "invalid args `gains` for command `set_stem_mix`: invalid type: null, expected f32"},
      {"set_stem_mix", R"({"stemsDir":"d","gains":3})", "invalid args `gains` for command `set_stem_mix`: invalid type: integer `3`, expected a map"},
      {"apply_voice_changer", "{\"audioPath\":" + v + "}", "invalid args `request` for command `apply_voice_changer`: command apply_voice_changer missing required key request"},
      {"apply_voice_changer", "{\"audioPath\":" + v + ",\"request\":null}", "invalid args `request` for command `apply_voice_changer`: invalid type: null, expected struct VoiceChangerRequest"},
      {"apply_voice_changer", "{\"audioPath\":" + v + ",\"request\":\"deep\"}", "invalid args `request` for command `apply_voice_changer`: invalid type: string \"deep\", expected struct VoiceChangerRequest"},
      {"apply_voice_changer", "{\"audioPath\":" + v + R"(,"request":{"preset":"deep","preset":"robot"}})", "invalid args `request` for command `apply_voice_changer`: duplicate field `preset`"},
      {"apply_voice_changer", "{\"audioPath\":" + v + R"(,"request":{"pitchSemitones":"2"}})", "invalid args `request` for command `apply_voice_changer`: invalid type: string \"2\", expected f32"},
      {"apply_voice_changer", R"({"audioPath":"/nowhere.wav","request":{"preset":"alien"}})", "audio not found: /nowhere.wav"},
      {"apply_voice_changer", "{\"audioPath\":" + v + R"(,"request":{"preset":" Alien "}})", "Unknown voice-changer preset: Alien"},
      {"apply_voice_changer", "{\"audioPath\":" + v + R"(,"request":{"tone":1,"formant":1}})", "voice changer needs a preset or custom params"},
      {"set_stem_mix", "{\"stemsDir\":\"" + home.root.native() + "\",\"gains\":{}}", "no stem files found in " + home.root.native()},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_EQ(a.kind, Answer::Kind::Error) << c.name << " " << c.args;
    EXPECT_EQ(a.body, c.want) << c.name << " " << c.args;
  }
  // rfind with position 0 gives 0 only when the name begins with the prefix, so this demands that
  // no refused call announced a job.
  for (auto& [name, payload] : h.platform->events()) EXPECT_NE(name.rfind("audio_ml:", 0), 0u) << name;
  // No job has this id, and cancelling it is answered with false rather than an error.
  Answer cancel = call("cancel_audio_ml_job", R"({"jobId":"stems-1"})");
  EXPECT_EQ(cancel.body, "false");
}

TEST_F(AudioMlCommands, VoiceChangeAndMixWriteRealFiles) {
  // The blanks and the capital in " Deep " do not matter here, so the preset is matched after
  // trimming and without regard to case.
  Answer a = call("apply_voice_changer", "{\"audioPath\":\"" + wav.native() + R"(","request":{"preset":" Deep "}})");
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  auto v = json::parse_value(a.body);
  ASSERT_TRUE(v);
  const std::string out = (*v)["outputPath"].get<std::string>();
  // Compared as raw text, which fixes the key order and the number of decimals too. The pitch is a
  // frequency ratio: 0.707107 is 2^(-6/12), six semitones down.
  EXPECT_EQ(a.body, "{\"outputPath\":\"" + out +
                        "\",\"filter\":\"rubberband=pitch=0.707107:formant=preserved,bass=g=0.60:f=120,treble=g=-1.60:f=6000\"}");
  EXPECT_EQ(fs::path(out).filename().native().rfind("v-vc-vc-", 0), 0u);
  EXPECT_GT(fs::file_size(out), 1000u);

  fs::path stems = home.root / "stems";
  fs::create_directories(stems);
  // Two stems are enough, and the gains below name only one of them: neither a full set nor a gain
  // for each file is required.
  fs::copy_file(wav, stems / "vocals.wav");
  fs::copy_file(wav, stems / "bass.wav");
  Answer mix = call("set_stem_mix", "{\"stemsDir\":\"" + stems.native() + R"(","gains":{"vocals":0.5}})");
  ASSERT_EQ(mix.kind, Answer::Kind::Json) << mix.body;
  EXPECT_NE(mix.body.find("/remix-mix-"), std::string::npos);
  bool progress = false, done = false;
  // The list still holds what the voice change sent, so each match also asks for the mix's kind.
  // The search is on text, so it relies on kind standing just before progress and on zero being
  // written 0.0.
  for (auto& [name, payload] : h.platform->events()) {
    if (name == "audio_ml:progress" && payload.find("\"kind\":\"set_stem_mix\",\"progress\":0.0") != std::string::npos) progress = true;
    if (name == "audio_ml:done" && payload.find("\"kind\":\"set_stem_mix\"") != std::string::npos) done = true;
  }
  EXPECT_TRUE(progress);
  EXPECT_TRUE(done);
}

}  // namespace
