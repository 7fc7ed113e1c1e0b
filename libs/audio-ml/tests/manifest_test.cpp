// The sidecar's result line, the manifest record and the stem list of a stems directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audio-ml/stem_manifest.h"
#include "audio-ml/stem_mix.h"
#include "test-support/temp_dir.h"

namespace audio_ml {
namespace {
namespace fs = std::filesystem;

// Folds both outcomes into one string. A success is written out again, so comparing it also checks
// the defaults filled in for absent fields and the order of the keys.
std::string outcome(std::string_view out) {
  auto m = parse_stem_manifest(out);
  if (!m) return "error: " + m.error();
  return write_stem_manifest(*m);
}

// The rows pin the choice of line and the strictness of the reader. Log lines around the result
// are skipped, the last result wins, and a carriage return is tolerated. Absent stems become an
// empty map, but a null is refused. A missing or doubled ok is an error, and so is a negative
// sample rate.
TEST(StemManifest, ResultExtraction) {
  const std::string one = R"({"ok":true,"stems":{"vocals":"/v.wav"}})";
  // Optional fields that the input leaves out are written as null and the two flags as false; no
  // key is dropped.
  const std::string one_written =
      R"({"ok":true,"source":null,"model":null,"cacheKey":null,"stemsDir":null,"stems":{"vocals":"/v.wav"},)"
      R"("sampleRate":null,"stub":false,"cached":false,"error":null,"detail":null})";
  struct Case {
    std::string out;
    std::string want;  // a whole answer, or the start of an error
  } cases[] = {
      {"loading\n" + one + "\ndone\n\n", one_written},
      {R"({"ok":true,"stems":{"a":"1"}})" "\n" + one + "\r\n", one_written},
      {"\xc2\xa0 " + one, one_written},  // Unicode white space before the brace
      {R"({"ok":true})", R"({"ok":true,"source":null,"model":null,"cacheKey":null,"stemsDir":null,"stems":{},)"
                         R"("sampleRate":null,"stub":false,"cached":false,"error":null,"detail":null})"},
      {R"({"ok":false})", "error: stem separation unavailable (unknown): "},
      {R"({"ok":false,"error":"model not installed","detail":"install it"})",
       "error: stem separation unavailable (model not installed): install it"},
      {"", "error: bad sidecar output: "},
      {"just a log line\n", "error: bad sidecar output: "},
      {R"({"ok":true,"ok":true})", "error: bad sidecar output: duplicate field `ok`"},
      {one + " trailing", "error: bad sidecar output: "},
      {R"({"ok":true,"stems":null})", "error: bad sidecar output: invalid type: null"},
      {R"({"stems":{}})", "error: bad sidecar output: missing field `ok`"},
      {R"({"ok":true,"sampleRate":-1})", "error: bad sidecar output: invalid value"},
  };
  for (const auto& c : cases) {
    std::string got = outcome(c.out);
    // The wanted text itself selects the comparison: errors match by their beginning, while
    // successes must match to the last character.
    if (c.want.rfind("error: ", 0) == 0)
      EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.out << " -> " << got;
    else
      EXPECT_EQ(got, c.want) << c.out;
  }
  // The reader's position is part of the message.
  EXPECT_NE(outcome(R"({"ok":true,"ok":true})").find(" at line 1 column"), std::string::npos);
}

TEST(StemManifest, AllFieldsRoundTrip) {
  // The text is already in the writer's own form, with its key order and no white space, so
  // reading and writing must give back identical bytes.
  const std::string text =
      R"({"ok":true,"source":"demucs","model":"htdemucs","cacheKey":"k","stemsDir":"/d","stems":{"bass":"/d/b.wav",)"
      R"("vocals":"/d/v.wav"},"sampleRate":44100,"stub":false,"cached":true,"error":null,"detail":null})";
  EXPECT_EQ(outcome(text), text);
}

class StemDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_temp_dir("stem-list");
  }
  void TearDown() override { test_support::remove_temp_dir(dir_); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  // Writes each entry as name=path with a space behind it, in list order. An empty list gives an
  // empty string, which stays distinct from a failure.
  std::string listed() {
    auto l = stem_list(dir_.native());
    if (!l) return "error: " + l.error();
    std::string s;
    for (auto& [name, path] : *l) s += name + "=" + path + " ";
    return s;
  }
  fs::path dir_;
};

TEST_F(StemDir, ManifestStemsInMixOrder) {
  // The manifest's order is other, bass, vocals, drums after piano. The list must come out as
  // vocals, drums, bass, other, with piano left out because it is not a mix stem.
  write("manifest.json", R"({"ok":false,"stems":{"piano":"/p.wav","other":"/o.wav","bass":"/b.wav",)"
                         R"("vocals":"/v.wav","drums":"/missing.wav"}})");
  // The listed paths are taken as written; ok is not looked at.
  EXPECT_EQ(listed(), "vocals=/v.wav drums=/missing.wav bass=/b.wav other=/o.wav ");
}

TEST_F(StemDir, WavFilesWithoutAManifest) {
  // Drums and other have no file and are simply skipped. The piano file is ignored just as it is
  // in a manifest.
  write("bass.wav", "x");
  write("vocals.wav", "x");
  write("piano.wav", "x");
  EXPECT_EQ(listed(), "vocals=" + (dir_ / "vocals.wav").native() + " bass=" + (dir_ / "bass.wav").native() + " ");
}

// An empty directory is not an error at this level; the mix job is what turns an empty list into a
// message.
TEST_F(StemDir, NothingToMix) { EXPECT_EQ(listed(), ""); }

TEST_F(StemDir, ManifestFaults) {
  // The value of ok does not matter to the list, but the field must be there.
  write("manifest.json", R"({"stems":{}})");
  EXPECT_EQ(listed().rfind("error: bad manifest: missing field `ok` at line 1", 0), 0u) << listed();
  // The byte 0xff cannot occur in UTF-8, and the message shows that the encoding is refused before
  // any JSON error.
  write("manifest.json", "{\"ok\":true,\"stems\":{\"vocals\":\"\xff\"}}");
  EXPECT_EQ(listed(), "error: stream did not contain valid UTF-8");
  fs::remove(dir_ / "manifest.json");
  // The file had to be removed first to free the name. A manifest that exists but cannot be read
  // is reported, not treated as absent.
  fs::create_directory(dir_ / "manifest.json");
  EXPECT_EQ(listed(), "error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace audio_ml
