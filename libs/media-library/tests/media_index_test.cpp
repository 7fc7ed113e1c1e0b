// The index file: its exact text, what reads and what is refused, and what a damaged index
// leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "media-library/media_index.h"
#include "support.h"
#include "test-support/unprivileged.h"

namespace fs = std::filesystem;
using namespace media_library;
using ml_test::put;
using ml_test::slurp;
using ml_test::TempDir;

namespace {
// An asset with the required fields but no closing brace: each test appends its own further
// members and then closes the object itself.
const char* kEntry = R"({"id":"a1","name":"n","type":"video","size":1,"lastModified":2,"localPath":"/p")";
// directory_iterator promises no order, so the names are sorted to give a repeatable result.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

// The expected text fixes indentation, key order and number form at once, so a change to any of
// them in the writer shows up here.
TEST(MediaIndex, PrettyTextLayout) {
  MediaManifest m;
  EXPECT_EQ(media_manifest_text(m), "{\n  \"version\": 1,\n  \"assets\": {}\n}");
  MediaManifestEntry e;
  e.id = "a1";
  e.name = "Clip \"1\".mp4";
  e.type = "video";
  e.size = 10;
  e.lastModified = 20;
  // A whole number in a floating field keeps its fraction: this comes out as 5.0, while the
  // integer width comes out as 1920. Keys follow the writer's order, so width precedes duration
  // although it is set later.
  e.duration = 5.0;
  e.width = 1920;
  e.zephrakAssetId = -3;
  e.localPath = "/m/a1.mp4";
  e.searchQuery = std::vector<std::string>{"cat", "dog"};
  // The keys go in as b, a and come out as a, b. The null inside this free-form value is written,
  // whereas optional fields of the entry that were left unset, such as mimeType, do not appear.
  e.editBackup = *json::parse_value(R"({"b":[1,{"c":true}],"a":null})");
  m.version = 3;
  m.assets["a1"] = e;
  EXPECT_EQ(media_manifest_text(m),
            "{\n"
            "  \"version\": 3,\n"
            "  \"assets\": {\n"
            "    \"a1\": {\n"
            "      \"id\": \"a1\",\n"
            "      \"name\": \"Clip \\\"1\\\".mp4\",\n"
            "      \"type\": \"video\",\n"
            "      \"size\": 10,\n"
            "      \"lastModified\": 20,\n"
            "      \"width\": 1920,\n"
            "      \"duration\": 5.0,\n"
            "      \"localPath\": \"/m/a1.mp4\",\n"
            "      \"zephrakAssetId\": -3,\n"
            "      \"searchQuery\": [\n"
            "        \"cat\",\n"
            "        \"dog\"\n"
            "      ],\n"
            "      \"editBackup\": {\n"
            "        \"a\": null,\n"
            "        \"b\": [\n"
            "          1,\n"
            "          {\n"
            "            \"c\": true\n"
            "          }\n"
            "        ]\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  // What is written reads back the same.
  auto back = parse_media_manifest(media_manifest_text(m));
  ASSERT_TRUE(back) << back.error();
  // Comparing the two texts covers every field that is written, without needing an equality
  // operator on the structs.
  EXPECT_EQ(media_manifest_text(*back), media_manifest_text(m));
}

TEST(MediaIndex, ReadingKeepsVersionDropsNullsAndUnknownKeysLaterAssetWins) {
  TempDir t;
  // The folder does not exist yet: that counts as an empty manifest of version 1, not as an error.
  auto loaded = load_media_manifest(t.path / "media");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->version, 1u);
  EXPECT_TRUE(loaded->assets.empty());
  EXPECT_FALSE(fs::exists(t.path / "media"));  // loading creates nothing

  // The key a1 appears twice among the assets. The first carries a null and an unknown key, the
  // second the name "later"; a repeated asset id is accepted, unlike a repeated field within one
  // asset.
  put(t.path / "media" / kIndexFileName,
      std::string(R"({"version":3,"extra":{"x":1},"assets":{"a1":)") + kEntry +
          R"(,"mimeType":null,"future":[1]},"a1":{"id":"a1","name":"later","type":"video","size":1,)"
          R"("lastModified":2,"localPath":"/p"}}})");
  loaded = load_media_manifest(t.path / "media");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->version, 3u);
  ASSERT_EQ(loaded->assets.size(), 1u);
  EXPECT_EQ(loaded->assets["a1"].name, "later");
  // The save returns an error if there is one, so a false result means success.
  ASSERT_FALSE(save_media_manifest(t.path / "media", *loaded));
  std::string text = slurp(t.path / "media" / kIndexFileName);
  EXPECT_NE(text.find("\"version\": 3"), std::string::npos);
  for (const char* gone : {"mimeType", "extra", "future", "null"}) EXPECT_EQ(text.find(gone), std::string::npos) << gone;

  // Above, the null went away with the entry that was replaced. Here it sits in an entry that
  // survives, so this shows that null itself reads as no value.
  put(t.path / "m2" / kIndexFileName, std::string(R"({"version":1,"assets":{"a":)") + kEntry +
                                          R"(,"mimeType":null,"duration":5,"zephrakAssetId":-9}}})");
  loaded = load_media_manifest(t.path / "m2");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->assets["a"].mimeType);
  // The integer 5 in the text is accepted for a floating field.
  EXPECT_EQ(*loaded->assets["a"].duration, 5.0);
  EXPECT_EQ(*loaded->assets["a"].zephrakAssetId, -9);
}

TEST(MediaIndex, DamagedIndexIsRefusedOnceAndKeptAside) {
  // Two kinds of refusal are told apart. A value of the wrong kind, such as a string for a list or
  // 1.5 for an integer, is an invalid type; a number outside the field's range is an invalid
  // value, as with size -1 or width 4294967296, which is 2^32 and one more than 32 unsigned bits
  // hold.
  struct Case {
    std::string text;
    const char* names;  // a piece of the reader's message
  } cases[] = {
      {R"({"assets":{}})", "missing field `version`"},
      {R"({"version":1})", "missing field `assets`"},
      {R"({"version":1,"assets":{"a":{"id":"a","name":"n","type":"t","size":1,"lastModified":2}}})",
       "missing field `localPath`"},
      {std::string(R"({"version":1,"assets":{"a":)") + kEntry + R"(,"searchQuery":"cat"}}})", "invalid type"},
      {std::string(R"({"version":1,"assets":{"a":)") + kEntry + R"(,"width":4294967296}}})", "invalid value"},
      {R"({"version":1,"assets":{"a":{"id":"a","name":"n","type":"t","size":-1,"lastModified":2,"localPath":"p"}}})",
       "invalid value"},
      {R"({"version":1,"assets":{"a":{"id":"a","name":"n","type":"t","size":1,"lastModified":1.5,"localPath":"p"}}})",
       "invalid type"},
      {std::string(R"({"version":1,"assets":{"a":)") + kEntry + R"(,"id":"again"}}})", "duplicate field `id`"},
      {R"({"version":1,"assets":{}} x)", "line 1 column"},
      {"not json", "line 1 column"},
      {"", "line"},
  };
  // Each case gets a fresh folder, so the count of files below sees what this one load left.
  for (const auto& c : cases) {
    TempDir t;
    fs::path dir = t.path / "media";
    put(dir / kIndexFileName, c.text);
    auto r = load_media_manifest(dir);
    ASSERT_FALSE(r) << c.text;
    std::string prefix = "Failed to parse media manifest " + (dir / kIndexFileName).string() + ": ";
    EXPECT_EQ(r.error().substr(0, prefix.size()), prefix) << r.error();
    EXPECT_NE(r.error().find(c.names), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    // Kept beside, not deleted; the next call finds no index.
    auto names = names_in(dir);
    ASSERT_EQ(names.size(), 1u);
    // Only the start of the name is compared, because the rest is not fixed. rfind with position 0
    // can match at the start alone, which makes it a prefix test.
    EXPECT_EQ(names[0].rfind("media-index.json.unreadable-", 0), 0u) << names[0];
    EXPECT_EQ(slurp(dir / names[0]), c.text);
    // The damage is reported once: with the bad file renamed, the second load takes the same path
    // as a project that has no index.
    auto again = load_media_manifest(dir);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->assets.empty());
  }
  // Text that is not UTF-8 fails as a read, and is kept aside the same way.
  TempDir t;
  // The byte 0xFF occurs nowhere in valid UTF-8. The message must begin with "Failed to read"
  // where the cases above have "Failed to parse".
  put(t.path / kIndexFileName, "{\"version\":1,\"assets\":{\"\xff\":1}}");
  auto r = load_media_manifest(t.path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Failed to read media manifest " + (t.path / kIndexFileName).string() + ": ", 0), 0u);
  EXPECT_FALSE(fs::exists(t.path / kIndexFileName));
}

TEST(MediaIndex, IndexThatCannotBeOpenedStaysWhereItIs) {
  TempDir t;
  // If this text could be opened it would be refused for its missing version, so the permission
  // error below also shows that parsing was not reached.
  put(t.path / kIndexFileName, "{}");
  ::chmod((t.path / kIndexFileName).c_str(), 0);
  // Root reads every file: the load runs as an ordinary user.
  const auto error = test_support::as_unprivileged(t.path, [&] {
    // An unexpected success becomes the word "loaded", which then fails the comparison with the
    // expected message.
    auto r = load_media_manifest(t.path);
    return r ? std::string("loaded") : r.error();
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Failed to read media manifest " + (t.path / kIndexFileName).string() +
                        ": Permission denied (os error 13)");
  // A file that could not be read is not known to be damaged, so it must not be renamed as the
  // damaged ones are.
  EXPECT_TRUE(fs::exists(t.path / kIndexFileName));
}

TEST(MediaIndex, SaveCreatesTheFolderAndReplacesALinkNotItsTarget) {
  TempDir t;
  fs::path dir = t.path / "a" / "b" / "media";
  // None of a, b and media exists beforehand; the save has to create the whole chain.
  ASSERT_FALSE(save_media_manifest(dir, MediaManifest{}));
  EXPECT_EQ(slurp(dir / kIndexFileName), "{\n  \"version\": 1,\n  \"assets\": {}\n}");
  put(t.path / "elsewhere.json", "precious");
  fs::remove(dir / kIndexFileName);
  // A save that opened this name for writing would follow the link and overwrite the other file.
  // Replacing the name itself leaves the target alone and turns the link into a regular file.
  fs::create_symlink(t.path / "elsewhere.json", dir / kIndexFileName);
  ASSERT_FALSE(save_media_manifest(dir, MediaManifest{}));
  EXPECT_EQ(slurp(t.path / "elsewhere.json"), "precious");
  EXPECT_FALSE(fs::is_symlink(dir / kIndexFileName));
  // A folder that cannot be created.
  put(t.path / "file", "x");
  // A regular file stands where a parent folder is needed, which gives ENOTDIR, number 20 on
  // Linux.
  auto e = save_media_manifest(t.path / "file" / "media", MediaManifest{});
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "Failed to create project media dir " + (t.path / "file" / "media").string() +
                    ": Not a directory (os error 20)");
}
