// The pure builders: decimals, the voice chain table, presets, the remix graph and arguments.
#include <gtest/gtest.h>

#include "audio-ml/decimals.h"
#include "audio-ml/stem_mix.h"
#include "audio-ml/voice_changer.h"
#include "json/read.h"

namespace audio_ml {
namespace {

// The ties are 312.5 and 937.5 units of the fourth decimal, which go to 312 and 938. Negative zero
// has to print without a sign.
TEST(Decimals, RoundsTheExactFloatValue) {
  struct Case {
    float v;
    int places;
    const char* want;
  } cases[] = {
      {0.35f, 4, "0.3500"}, {3.0f, 4, "3.0000"}, {0.0f, 4, "0.0000"}, {-0.0f, 4, "0.0000"},
      // An exact binary tie goes to the even digit.
      {0.03125f, 4, "0.0312"}, {0.09375f, 4, "0.0938"}, {-1.6f, 2, "-1.60"}, {0.70710677f, 6, "0.707107"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_decimals(c.v, c.places), c.want) << c.v;
}

// Takes tone before formant, the order of the table below, and folds an error into the returned
// string so that one comparison covers success and failure.
std::string chain_of(std::optional<std::string> preset, std::optional<float> pitch, std::optional<float> tone,
                     std::optional<float> formant) {
  // Aggregate initialisation follows the struct's member order, in which formant comes before
  // tone.
  VoiceChangerRequest r{pitch, formant, tone, std::move(preset)};
  auto chain = parse_voice_changer_preset(r.preset, custom_voice_params(r));
  return chain ? *chain : "error: " + chain.error();
}

TEST(VoiceChanger, PresetsAndTheChainRule) {
  // Six semitones down give 0.707107, and tone -0.2 gives -3 * -0.2 = 0.60 for bass and 8 * -0.2 =
  // -1.60 for treble.
  const std::string deep = "rubberband=pitch=0.707107:formant=preserved,bass=g=0.60:f=120,treble=g=-1.60:f=6000";
  const std::string phone = "highpass=f=300,lowpass=f=3400,acompressor=ratio=4:threshold=-18dB,volume=2";
  struct Case {
    std::optional<std::string> preset;
    std::optional<float> pitch, tone, formant;
    std::string want;
  } cases[] = {
      {" Deep ", {}, {}, {}, deep},
      {"MONSTER", {}, {}, {}, "rubberband=pitch=0.707107:formant=shifted,bass=g=0.60:f=120,treble=g=-1.60:f=6000"},
      {"chipmunk", {}, {}, {}, "rubberband=pitch=1.498307:formant=shifted,bass=g=-0.75:f=120,treble=g=2.00:f=6000"},
      {"helium", {}, {}, {}, "rubberband=pitch=1.681793:formant=shifted,bass=g=-0.45:f=120,treble=g=1.20:f=6000"},
      // A preset wins over custom values.
      {"robot", 5.0f, 1.0f, 0.0f,
       "rubberband=pitch=1.0:formant=preserved,flanger=delay=2:depth=10:regen=60:width=100,"
       "aphaser=type=t:speed=1.5:decay=0.5"},
      {"phone", {}, {}, {}, phone},
      {"telephone", {}, {}, {}, phone},
      {"  ", 12.0f, {}, {}, "rubberband=pitch=2.000000:formant=preserved"},
      {{}, 0.0f, {}, {}, "rubberband=pitch=1.000000:formant=preserved"},
      {{}, -6.0f, 5.0f, {}, "rubberband=pitch=0.707107:formant=preserved,bass=g=-3.00:f=120,treble=g=8.00:f=6000"},
      {{}, -6.0f, -5.0f, {}, "rubberband=pitch=0.707107:formant=preserved,bass=g=3.00:f=120,treble=g=-8.00:f=6000"},
      {{}, 0.0f, 0.005f, {}, "rubberband=pitch=1.000000:formant=preserved"},
      {{}, 0.0f, 0.01f, {}, "rubberband=pitch=1.000000:formant=preserved"},
      {{}, 0.0f, {}, 0.0f, "rubberband=pitch=1.000000:formant=shifted"},
      {{}, 0.0f, {}, 0.49f, "rubberband=pitch=1.000000:formant=shifted"},
      {{}, 0.0f, {}, 0.5f, "rubberband=pitch=1.000000:formant=preserved"},
      {" Alien ", 3.0f, {}, {}, "error: Unknown voice-changer preset: Alien"},
      {"alien", {}, {}, {}, "error: Unknown voice-changer preset: alien"},
      {{}, {}, {}, {}, "error: voice changer needs a preset or custom params"},
      {" ", {}, 1.0f, 1.0f, "error: voice changer needs a preset or custom params"},
  };
  // The preset is printed on a mismatch because the rows have no names of their own.
  for (const auto& c : cases)
    EXPECT_EQ(chain_of(c.preset, c.pitch, c.tone, c.formant), c.want) << c.preset.value_or("(none)");
}

TEST(VoiceChanger, RequestReaderAndArguments) {
  // Reduces a read to "ok" or its error text; the values that were read are not checked here.
  auto read = [](const char* text) {
    auto r = json::read_text(text, read_voice_changer_request);
    return r ? std::string("ok") : r.error();
  };
  // One input covers three rules: a null preset counts as absent, an integer is accepted as a
  // float, and an unknown key is ignored whatever its value.
  EXPECT_EQ(read(R"({"preset":null,"pitchSemitones":2,"other":[1]})"), "ok");
  // The positions are pitchSemitones, formant, tone and preset, so reordering the field table
  // would change what this array means.
  EXPECT_EQ(read(R"([3, 1, 0.5, "deep"])"), "ok");  // the array form of an argument record
  // The error cases look for a fragment only, so the reader may add further text to its message.
  EXPECT_NE(read(R"({"preset":"a","preset":"b"})").find("duplicate field `preset`"), std::string::npos);
  EXPECT_NE(read(R"({"pitchSemitones":"2"})").find("expected f32"), std::string::npos);

  EXPECT_EQ(voice_changer_ffmpeg_args("in.wav", "out.wav", "x=1"),
            (std::vector<std::string>{"-hide_banner", "-y", "-i", "in.wav", "-af", "x=1", "out.wav"}));
}

// The id given is "vc-7" and the function adds "-vc-" itself, which is why "vc" appears twice in
// each result. The rows cover several dots, a leading dot, a trailing slash, paths without a file
// name and a name that is not UTF-8.
TEST(VoiceChanger, DefaultOutputBesideTheInput) {
  struct Case {
    const char* input;
    const char* want;
  } cases[] = {
      {"/a/v.wav", "/a/v-vc-vc-7.wav"},
      {"/a/take.one.mp4", "/a/take.one-vc-vc-7.wav"},
      {"/a/.take", "/a/.take-vc-vc-7.wav"},
      {"clip", "clip-vc-vc-7.wav"},
      {"/a/b/", "/a/b-vc-vc-7.wav"},
      {"/", "/voice-vc-vc-7.wav"},
      {"/a/..", "/a/../voice-vc-vc-7.wav"},
      {"/a/\xff\xfe.wav", "/a/voice-vc-vc-7.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_voice_output_path(c.input, "vc-7"), c.want) << c.input;
}

TEST(StemMix, FilterGraphsAndArguments) {
  // Drums are missing on purpose: bass must then be input 1, its place in this list, not its place
  // among the canonical stems.
  StemList two = {{"vocals", "/s/vocals.wav"}, {"bass", "/s/bass.wav"}};
  // Bass has no gain entry and so keeps 1.0000.
  EXPECT_EQ(build_remix_filter_graph(two, {{"vocals", 0.5f}}),
            "[0:a]volume=0.5000[s0];[1:a]volume=1.0000[s1];[s0][s1]amix=inputs=2:normalize=0[mix]");
  // Negative gains mute, there is no upper limit, names that are not mixed change nothing.
  EXPECT_EQ(build_remix_filter_graph(two, {{"vocals", -2.0f}, {"bass", 3.0f}, {"drums", 0.1f}}),
            "[0:a]volume=0.0000[s0];[1:a]volume=3.0000[s1];[s0][s1]amix=inputs=2:normalize=0[mix]");
  // A single stem still passes through amix, so the "[mix]" label exists for the output mapping.
  EXPECT_EQ(build_remix_filter_graph({{"other", "o.wav"}}, {}), "[0:a]volume=1.0000[s0];[s0]amix=inputs=1:normalize=0[mix]");
  // The inputs must appear in the same order as the numbers in the graph, and the output path must
  // come last.
  EXPECT_EQ(build_stem_remix_args(two, {}, "/s/out.wav"),
            (std::vector<std::string>{"-hide_banner", "-y", "-i", "/s/vocals.wav", "-i", "/s/bass.wav",
                                      "-filter_complex",
                                      "[0:a]volume=1.0000[s0];[1:a]volume=1.0000[s1];[s0][s1]amix=inputs=2:"
                                      "normalize=0[mix]",
                                      "-map", "[mix]", "/s/out.wav"}));
}

TEST(StemMix, GainsReader) {
  // Prints the map in its own key order, which makes the expected string predictable.
  auto read = [](const char* text) -> std::string {
    auto r = json::read_text(text, read_stem_gains);
    if (!r) return r.error();
    std::string s;
    for (auto& [k, v] : *r) s += k + "=" + fixed_decimals(v, 4) + " ";
    return s;
  };
  // Names are kept exactly as written, and upper case sorts before lower case in the map. A
  // "Drums" entry is therefore accepted here but would not match the stem "drums" when mixing.
  EXPECT_EQ(read(R"({"vocals":2,"Drums":0.35})"), "Drums=0.3500 vocals=2.0000 ");
  EXPECT_NE(read(R"({"vocals":"1"})").find("expected f32"), std::string::npos);
  // Null is an error for a gain, unlike in the voice-changer request, where it counts as absent.
  EXPECT_NE(read(R"({"vocals":null})").find("invalid type: null"), std::string::npos);
  EXPECT_NE(read(R"([1])").find("expected a map"), std::string::npos);
}

}  // namespace
}  // namespace audio_ml
