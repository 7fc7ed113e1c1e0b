// The media library's commands through the command table, in a private home.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "desktop/dispatcher.h"
#include "desktop/local_commands.h"
#include "media-library/vlm_index.h"
#include "shell_test_support.h"

namespace fs = std::filesystem;
using namespace desktop;
using shell_test::err_of;
using shell_test::json_of;
using shell_test::TempHome;

namespace {
// Turns text into a JSON string literal with its quotes, so paths and ids holding quotes or a NUL
// byte can be spliced into the argument text.
std::string q(const std::string& s) { return json::to_text(json::Value(s)); }
// When the body is not a JSON string, the result carries that body, so a failed comparison shows
// what the command really answered.
std::string str_of(const Answer& a) {
  auto v = json::parse_value(json_of(a));
  return v && v->is_string() ? v->get<std::string>() : "<not a string: " + a.body + ">";
}
// The scan test names a file after this id; a file with an ordinary name beside it is not taken
// up.
const std::string kId = "3f2a9c1b-0000-4000-8000-000000000001";

// Members are initialised in declaration order and h is started from home, so home has to stay
// first. Each test builds its own fixture and so begins with an empty home.
struct LibraryFixture {
  TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  // Only computes the path. Tests rely on this when they check that a command created no folder.
  fs::path media(const std::string& project = "p") const { return home.data_dir() / "projects" / project / "media"; }
  Answer call(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  // bytes and metadata are spliced in as raw JSON, so callers pass text such as "[1,2,3]" or
  // "null"; the other arguments are quoted by q.
  Answer store(const std::string& asset, const std::string& file, const std::string& mime, const std::string& bytes,
               const std::string& metadata = "null", const std::string& project = "p") {
    return call("save_project_media_file", R"({"projectId":)" + q(project) + R"(,"assetId":)" + q(asset) +
                                               R"(,"fileName":)" + q(file) + R"(,"mimeType":)" + q(mime) +
                                               R"(,"bytes":)" + bytes + R"(,"metadata":)" + metadata + "}");
  }
  // Returns a copy, so a caller has to keep it in a local before taking references to its entries.
  // A body that does not parse gives a default Value.
  json::Value list(const std::string& project = "p") {
    auto v = json::parse_value(json_of(call("load_project_media_index", R"({"projectId":)" + q(project) + "}")));
    return v ? *v : json::Value();
  }
};
}  // namespace

TEST(MediaCommands, StoreListReadRemove) {
  LibraryFixture f;
  // Nothing stored yet: an empty list, and nothing created.
  EXPECT_EQ(json_of(f.call("load_project_media_index", R"({"projectId":"p"})")), "[]");
  // Listing must not create the project as a side effect, unlike removal, which writes an index
  // even for an unknown id.
  EXPECT_FALSE(fs::exists(f.home.data_dir() / "projects"));

  // The extension comes from the file name, lower-cased: "Clip.MOV" is stored as a1.mov. Without
  // one, the MIME type is looked up regardless of case, so "Audio/MPEG" gives a2.mp3, but a type
  // with parameters is not matched and a3 stays bare. A trailing dot, as in "clip.", also leaves
  // the stored name bare, although its MIME type is video/mp4.
  struct Case {
    std::string asset, file, mime, stored, type;
  } cases[] = {
      {"a1", "Clip.MOV", "", "a1.mov", "video"},
      {"a2", "noext", "Audio/MPEG", "a2.mp3", "audio"},
      {"a3", "noext", "video/mp4; codecs=avc1", "a3", "other"},
      {"a4", "clip.", "video/mp4", "a4", "other"},
      {"a5", "b.png", "image/png", "a5.png", "image"},
  };
  for (const auto& c : cases) {
    // Three bytes for each asset; the size of 3 checked below comes from here.
    Answer a = f.store(c.asset, c.file, c.mime, "[1,2,3]");
    EXPECT_EQ(str_of(a), (f.media() / c.stored).string()) << c.file;
  }
  auto list = f.list();
  ASSERT_EQ(list.size(), 5u);
  // By name, case-insensitively: "b.png" after "Clip.MOV", before "noext".
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e["name"]);
  // "clip." sorts before "Clip.MOV" because, once case is ignored, they first differ after the
  // dot, where the shorter name ends. The two "noext" entries are separate assets and both stay.
  EXPECT_EQ(names, (std::vector<std::string>{"b.png", "clip.", "Clip.MOV", "noext", "noext"}));
  // A reference into the local copy; list must stay alive and unchanged while clip is used.
  const auto& clip = list[2];
  EXPECT_EQ(clip["type"], "video");
  EXPECT_EQ(clip["size"], 3);
  EXPECT_FALSE(clip.contains("mimeType"));  // an empty MIME type is left out
  // Two entries share the name "noext", so this also fixes their order: a2, with the audio type,
  // comes before a3.
  EXPECT_EQ(list[3]["mimeType"].get<std::string>().substr(0, 5), "Audio");  // stored as sent

  // Metadata: the facts the interface learnt, with id, path and size set from the upload.
  Answer m = f.store("a6", "shot.png", "image/png", "[9]",
                     R"({"id":"x","name":"My shot","type":"image","size":99,"lastModified":7,"localPath":"/nope",)"
                     R"("width":640,"height":360,"duration":5,"hasAudio":false})");
  ASSERT_EQ(m.kind, Answer::Kind::Json) << m.body;
  // The index is compared as text, which pins the key order, the indentation and the number forms:
  // width stays 640 while a duration sent as 5 is written as 5.0. The sent id "x", size 99 and
  // path "/nope" must have given way to "a6", 1 and the stored path.
  std::string text = shell_test::read(f.media() / "media-index.json");
  EXPECT_NE(text.find("\"id\": \"a6\",\n      \"name\": \"My shot\",\n      \"type\": \"image\",\n      \"size\": 1,\n"
                      "      \"lastModified\": 7,\n      \"width\": 640,\n      \"height\": 360,\n      \"duration\": 5.0,\n"
                      "      \"hasAudio\": false,\n      \"localPath\": " + q((f.media() / "a6.png").string())),
            std::string::npos)
      << text;
  // localPath is required in the metadata even though the stored path replaces whatever is sent.
  EXPECT_EQ(err_of(f.store("a7", "x.png", "", "[1]", R"({"id":"x","name":"n","type":"t","size":1,"lastModified":1})")),
            "invalid args `metadata` for command `save_project_media_file`: missing field `localPath`");
  // A negative size is refused while the arguments are read, although the size too would be
  // replaced. Only the start of the message is compared.
  EXPECT_EQ(err_of(f.store("a7", "x.png", "", "[1]",
                           R"({"id":"x","name":"n","type":"t","size":-1,"lastModified":1,"localPath":"p"})"))
                .rfind("invalid args `metadata` for command `save_project_media_file`: invalid value", 0),
            0u);
  // Both a7 uploads failed on their arguments, so no bytes may have reached the folder.
  EXPECT_FALSE(fs::exists(f.media() / "a7.png"));

  // Read back through the index's path.
  EXPECT_EQ(json_of(f.call("read_project_media_file", R"({"path":)" + q((f.media() / "a1.mov").string()) + "}")),
            "[1,2,3]");

  // Removal: the entry's file and every file whose stem is the id; "a1.tar.gz" and folders stay.
  shell_test::write(f.media() / "a1.jpg", "x");
  // The stem drops just the last extension, so this one is "a1.tar" and does not equal the id
  // "a1". The folder a1.d does have the stem "a1" and stays because it is not a file.
  shell_test::write(f.media() / "a1.tar.gz", "x");
  fs::create_directories(f.media() / "a1.d");
  EXPECT_EQ(json_of(f.call("remove_project_media_asset", R"({"projectId":"p","assetId":"a1"})")), "null");
  EXPECT_FALSE(fs::exists(f.media() / "a1.mov"));
  EXPECT_FALSE(fs::exists(f.media() / "a1.jpg"));
  EXPECT_TRUE(fs::exists(f.media() / "a1.tar.gz"));
  EXPECT_TRUE(fs::exists(f.media() / "a1.d"));
  // Six assets were stored, a1 to a6, the refused a7 left no entry, and a1 is now gone.
  EXPECT_EQ(f.list().size(), 5u);
  // An id the index does not hold, in a project that has no folder yet: an empty index.
  EXPECT_EQ(json_of(f.call("remove_project_media_asset", R"({"projectId":"q","assetId":"zz"})")), "null");
  // Removing from an unknown project succeeds and leaves a freshly written index, folder included.
  EXPECT_EQ(shell_test::read(f.media("q") / "media-index.json"), "{\n  \"version\": 1,\n  \"assets\": {}\n}");
}

TEST(MediaCommands, ScanOfAFolderWithoutIndex) {
  LibraryFixture f;
  // The upper-case extension is listed as ".mp4" below, so the scan lower-cases it in the entry's
  // name.
  shell_test::write(f.media() / (kId + ".MP4"), "abc");
  shell_test::write(f.media() / "clip.mp4", "abc");
  auto list = f.list();
  // The folder holds two videos, but clip.mp4 is skipped: its stem does not have the form of an id
  // such as kId.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], kId);
  EXPECT_EQ(list[0]["name"], kId + ".mp4");
  EXPECT_EQ(list[0]["type"], "video");
  // The load itself writes the index once it has scanned an existing folder.
  EXPECT_TRUE(fs::exists(f.media() / "media-index.json"));
}

TEST(MediaCommands, ReadRefusals) {
  LibraryFixture f;
  // Creates the media folder that the symbolic link goes into, and a1.png, the real file behind
  // the path that ends in a NUL.
  f.store("a1", "x.png", "", "[1]");
  fs::path data = f.home.data_dir();
  // "projects-old" begins with the same characters as "projects", so a check that compared paths
  // as plain text would let this file through. Containment has to be judged by whole path
  // components.
  shell_test::write(data / "projects-old" / "x.png", "x");
  shell_test::write(f.home.root / "outside.png", "x");
  // The link lies inside the media folder but its target does not, so the path must be resolved
  // before it is checked.
  fs::create_symlink(f.home.root / "outside.png", f.media() / "link.png");
  struct Case {
    std::string path, error;
  } cases[] = {
      {(data / "projects-old" / "x.png").string(), "Media path escapes project storage: "},
      {(f.media() / "link.png").string(), "Media path escapes project storage: "},
      {(f.media() / "missing.png").string(), "Invalid media path "},
      {f.media().string(), "Media file not found: "},
      {(f.media() / "a1.png").string() + std::string(1, '\0'), "Invalid media path "},
  };
  // The messages tell the stages apart: a missing file or a NUL fails when the path is resolved, a
  // target outside fails the containment check, and the media folder itself passes both but is not
  // a file.
  for (const auto& c : cases) {
    std::string e = err_of(f.call("read_project_media_file", R"({"path":)" + q(c.path) + "}"));
    EXPECT_EQ(e.substr(0, c.error.size()), c.error) << c.path << " -> " << e;
    // The message has to repeat the path as it was sent; for the last case that includes the NUL
    // byte, which std::string can search for.
    EXPECT_NE(e.find(c.path), std::string::npos) << e;
  }
  EXPECT_EQ(err_of(f.call("read_project_media_file", R"({"path":)" + q((f.media() / "missing.png").string()) + "}")),
            "Invalid media path " + (f.media() / "missing.png").string() + ": No such file or directory (os error 2)");
  // '\0' is appended as a character; the literal "\0" would add nothing, since it is read as an
  // empty C string.
  EXPECT_EQ(err_of(f.call("read_project_media_file", R"({"path":)" + q((f.media() / "a1.png").string() + '\0') + "}")),
            "Invalid media path " + (f.media() / "a1.png").string() + '\0' + ": Invalid argument (os error 22)");
}

TEST(MediaCommands, RefusedIdsTouchNothing) {
  LibraryFixture f;
  // The explicit length 3 keeps the NUL and the "b"; without it the id would be just "a", which is
  // valid.
  for (std::string bad : std::vector<std::string>{"..", ".", "", "a/b", std::string("a\0b", 3)}) {
    std::string id = q(bad);
    // Eight calls for each of the five ids. Saving and removing media are tried with the bad id as
    // the project and as the asset, the other commands with it as the project.
    for (auto [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"load_project_media_index", R"({"projectId":)" + id + "}"},
             {"save_project_media_file",
              R"({"projectId":)" + id + R"(,"assetId":"a","fileName":"f","mimeType":"","bytes":[1]})"},
             {"save_project_media_file",
              R"({"projectId":"p","assetId":)" + id + R"(,"fileName":"f","mimeType":"","bytes":[1]})"},
             {"remove_project_media_asset", R"({"projectId":)" + id + R"(,"assetId":"a"})"},
             {"remove_project_media_asset", R"({"projectId":"p","assetId":)" + id + "}"},
             {"remove_vlm_asset_index", R"({"projectId":)" + id + R"(,"assetId":"a"})"},
             {"save_vlm_asset_index", R"({"payload":{"projectId":)" + id +
                                          R"(,"assetId":"a","displayName":"d","mediaType":"video","frames":[],"tags":[]}})"},
             {"rename_vlm_asset_folder",
              R"({"payload":{"projectId":)" + id +
                  R"(,"assetId":"a","oldDisplayName":"d","newDisplayName":"e","mediaType":"video"}})"},
         }) {
      std::string e = err_of(f.call(name, args));
      EXPECT_NE(e.find("must be a single path component"), std::string::npos) << name << " " << e;
    }
  }
  // Checked once after the whole loop. It also covers saves with the valid project "p" and a bad
  // asset id, so ids must be checked before any folder is made.
  EXPECT_FALSE(fs::exists(f.home.data_dir() / "projects"));
}

TEST(MediaCommands, VlmSaveRenameRemove) {
  LibraryFixture f;
  fs::path index = f.home.data_dir() / "projects" / "p" / "vlm-index";
  // frames and transcript are raw JSON, so a transcript argument needs its own quotes inside the
  // C++ string.
  auto save = [&](const std::string& asset, const std::string& name, const std::string& type, const std::string& frames,
                  const std::string& transcript = "null") {
    return f.call("save_vlm_asset_index", R"({"payload":{"projectId":"p","assetId":)" + q(asset) +
                                              R"(,"displayName":)" + q(name) + R"(,"mediaType":)" + q(type) +
                                              R"(,"frames":)" + frames + R"(,"tags":["t"],"transcript":)" +
                                              transcript + "}}");
  };
  // Both frames have the same time, so only their position keeps the file names apart. The first
  // carries a data URL prefix and blanks around its base64, which must be stripped before
  // decoding.
  std::string frames = R"([{"time":"00:01:02.5","description":"d0","jpegBase64":"data:image/jpeg;base64, YWI= "},)"
                       R"({"time":"00:01:02.5","description":"d1","jpegBase64":"YWJj"}])";
  // The media type picks the parent folder by exact case: "Video" is not "video", so this analysis
  // lands under "other", while the manifest keeps the type as sent.
  Answer a = save("3f2a9c1b-aaaa", "My Clip (final).mp4", "Video", frames, R"("  \n")");
  fs::path folder = index / "other" / "My-Clip-final_3f2a9c1b";
  EXPECT_EQ(str_of(a), folder.string());
  EXPECT_EQ(shell_test::read(folder / "frame_0_00-01-02.5.jpg"), "ab");
  EXPECT_EQ(shell_test::read(folder / "frame_1_00-01-02.5.jpg"), "abc");
  // A transcript of nothing but white space gets no file, yet the manifest still holds it
  // unchanged, as checked below.
  EXPECT_FALSE(fs::exists(folder / "transcript.txt"));
  std::string manifest = shell_test::read(folder / "manifest.json");
  EXPECT_NE(manifest.find("\"mediaType\": \"Video\""), std::string::npos);
  EXPECT_NE(manifest.find("\"time\": \"00:01:02.5\""), std::string::npos);
  EXPECT_NE(manifest.find("\"transcript\": \"  \\n\""), std::string::npos) << manifest;

  // Saving again under another name leaves one folder.
  a = save("3f2a9c1b-aaaa", "Renamed.mov", "video", "[]", R"(" hello ")");
  fs::path second = index / "video" / "Renamed_3f2a9c1b";
  EXPECT_EQ(str_of(a), second.string());
  // The earlier folder had another name and another type folder, so it must have been found by the
  // asset id.
  EXPECT_FALSE(fs::exists(folder));
  // The text file gets the trimmed transcript: " hello " becomes "hello".
  EXPECT_EQ(shell_test::read(second / "transcript.txt"), "hello");

  // A refused frame keeps the earlier analysis as it was.
  struct Bad {
    // Decoding is strict. In "QR==" the last symbol, R (82), has leftover bits that are not zero;
    // "abc" lacks its padding; "-_" uses the URL alphabet, where 45 is the minus sign.
    const char* b64;
    const char* error;
  } bads[] = {{"QR==", "base64 decode failed: Invalid last symbol 82, offset 1."},
              {"abc", "base64 decode failed: Invalid padding"},
              {"-_", "base64 decode failed: Invalid symbol 45, offset 0."}};
  for (const auto& b : bads) {
    // The first frame is valid and the second is not, so a save that wrote frames as it decoded
    // them would leave a partial folder behind.
    std::string fr = std::string(R"([{"time":"1","description":"d","jpegBase64":"YWI="},{"time":"2","description":"d","jpegBase64":")") +
                     b.b64 + "\"}]";
    EXPECT_EQ(err_of(save("3f2a9c1b-aaaa", "Other.mov", "video", fr)), b.error);
    // The old folder is to be given up only once the new analysis is known to be good.
    EXPECT_TRUE(fs::exists(second / "manifest.json"));
    EXPECT_FALSE(fs::exists(index / "video" / "Other_3f2a9c1b"));
  }
  EXPECT_EQ(err_of(f.call("save_vlm_asset_index", R"({"payload":{"projectId":"p","assetId":"a","displayName":"d","mediaType":"v","frames":[]}})")),
            "invalid args `payload` for command `save_vlm_asset_index`: missing field `tags`");
  // In the array form every position must be filled, the transcript too, although the object form
  // may leave it out.
  EXPECT_EQ(err_of(f.call("save_vlm_asset_index", R"({"payload":["p","a","d","v",[],[]]})")),
            "invalid args `payload` for command `save_vlm_asset_index`: invalid length 6, expected struct "
            "SaveVlmAssetIndexPayload with 7 elements");

  // Another asset whose folder name is the same keeps its own folder.
  a = save("3f2a9c1b-bbbb", "Renamed.mp4", "video", "[]");
  // Folder names use just the first eight characters of the asset id, so aaaa and bbbb both ask
  // for Renamed_3f2a9c1b. The manifest there belongs to the other asset, hence the suffix -2.
  EXPECT_EQ(str_of(a), (index / "video" / "Renamed_3f2a9c1b-2").string());
  EXPECT_TRUE(fs::exists(second / "transcript.txt"));
  // The manifest records the name finally used, suffix included, not the one first asked for.
  EXPECT_NE(shell_test::read(index / "video" / "Renamed_3f2a9c1b-2" / "manifest.json").find("\"folderName\": \"Renamed_3f2a9c1b-2\""),
            std::string::npos);

  // The old display name is always sent as "ignored": the folder is found through the asset id, so
  // a stale name from the caller does no harm.
  auto rename = [&](const std::string& asset, const std::string& name, const std::string& type) {
    return f.call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p","assetId":)" + q(asset) +
                                                 R"(,"oldDisplayName":"ignored","newDisplayName":)" + q(name) +
                                                 R"(,"mediaType":)" + q(type) + "}}");
  };
  // An asset without an analysis is no error; the answer is an empty string in place of a path.
  EXPECT_EQ(str_of(rename("never-saved", "x", "video")), "");
  // Into the first asset's name: it is not removed, the move takes the next free name.
  fs::create_directories(index / "video" / "Clash_3f2a9c1b");
  a = rename("3f2a9c1b-bbbb", "Renamed.mov", "video");  // same name: only the manifest changes
  EXPECT_EQ(str_of(a), (index / "video" / "Renamed_3f2a9c1b-2").string());
  a = rename("3f2a9c1b-aaaa", "Clash.mov", "video");  // a folder without manifest is replaced
  EXPECT_EQ(str_of(a), (index / "video" / "Clash_3f2a9c1b").string());
  // Clash_3f2a9c1b was free for the taking while it had no manifest. Now it holds the first
  // asset's analysis, so the same request moves to the next suffix instead.
  a = rename("3f2a9c1b-bbbb", "Clash.mov", "video");
  EXPECT_EQ(str_of(a), (index / "video" / "Clash_3f2a9c1b-2").string());
  EXPECT_TRUE(fs::exists(index / "video" / "Clash_3f2a9c1b" / "transcript.txt"));
  // A move has to rewrite both names in the manifest, or it would disagree with the folder it lies
  // in.
  std::string moved = shell_test::read(index / "video" / "Clash_3f2a9c1b-2" / "manifest.json");
  EXPECT_NE(moved.find("\"displayName\": \"Clash.mov\""), std::string::npos) << moved;
  EXPECT_NE(moved.find("\"folderName\": \"Clash_3f2a9c1b-2\""), std::string::npos) << moved;
  // A media-type folder that does not exist yet: the move fails with the system's text.
  EXPECT_EQ(err_of(rename("3f2a9c1b-aaaa", "Clash.mov", "audio")), "No such file or directory (os error 2)");
  // The failed move must leave the analysis where it was, still complete.
  EXPECT_TRUE(fs::exists(index / "video" / "Clash_3f2a9c1b" / "manifest.json"));

  // A damaged manifest is reported once and kept aside; the next call works.
  shell_test::write(index / "image" / "broken_x" / "manifest.json", "{\"assetId\":");
  // (An asset that has no folder: the search meets every manifest.)
  std::string e = err_of(f.call("remove_vlm_asset_index", R"({"projectId":"p","assetId":"none"})"));
  EXPECT_NE(e.find("at line 1 column"), std::string::npos) << e;
  // Moving the damaged file out of the way is what lets the second, identical call succeed.
  EXPECT_FALSE(fs::exists(index / "image" / "broken_x" / "manifest.json"));
  EXPECT_EQ(json_of(f.call("remove_vlm_asset_index", R"({"projectId":"p","assetId":"none"})")), "null");
  EXPECT_EQ(json_of(f.call("remove_vlm_asset_index", R"({"projectId":"p","assetId":"3f2a9c1b-aaaa"})")), "null");
  EXPECT_FALSE(fs::exists(index / "video" / "Clash_3f2a9c1b"));
  // The two assets share the eight-character part of their folder names, so removal has to compare
  // the full asset id.
  EXPECT_TRUE(fs::exists(index / "video" / "Clash_3f2a9c1b-2"));
  // Removing what is already gone answers null again, so a caller may repeat it.
  EXPECT_EQ(json_of(f.call("remove_vlm_asset_index", R"({"projectId":"p","assetId":"3f2a9c1b-aaaa"})")), "null");
}

TEST(VlmIndex, FolderNames) {
  // The last path component loses its last extension, runs of other characters become one "-", and
  // dashes at the ends are dropped: "clip.tar.gz" gives "clip-tar". If nothing is left, the name
  // is "asset". The id is cut to at most eight bytes and cleaned as well, so a slash in it cannot
  // add a folder level.
  struct Case {
    const char* display;
    const char* id;
    const char* folder;
  } cases[] = {
      {"My Clip (final).mp4", "3f2a9c1b-0000", "My-Clip-final_3f2a9c1b"},
      {"caf\xC3\xA9.mov", "3f2a9c1b", "caf_3f2a9c1b"},
      {"!!!", "id", "asset_id"},
      {"--a--b--.mp4", "id", "a-b_id"},
      {".bashrc", "id", "bashrc_id"},
      {"dir/sub/clip.tar.gz", "id", "clip-tar_id"},
      {"a/b/./", "id", "b_id"},
      {"..", "id", "asset_id"},
      {"", "id", "asset_id"},
      {"x", "ab/c:d", "x_ab-c-d"},
      {"x", "abcdefg\xC3\xA9zz", "x_abcdefg"},  // the 8th byte inside a character: cut before it
      {"x", "\xC3\xA9" "abcdefgh", "x_-abcdef"},
  };
  for (const auto& c : cases) EXPECT_EQ(vlm_folder_name(c.display, c.id), c.folder) << c.display;
  std::string long_name(85, 'a');
  EXPECT_EQ(vlm_folder_name(long_name + ".mp4", "i"), std::string(80, 'a') + "_i");
  // Cleaning gives 79 letters, "-" and "b", 81 characters; the cut to 80 drops the "b". The dash
  // stays because ends are trimmed before the cut, not after it.
  EXPECT_EQ(vlm_folder_name(std::string(79, 'a') + " b", "i"), std::string(79, 'a') + "-_i");
}

TEST(MediaCommands, TempMediaAndTheDeletePrompt) {
  LibraryFixture f;
  std::string path = str_of(f.call("write_temp_media", R"({"bytes":[104,105],"ext":"MP3"})"));
  // The bytes go in as a number array and come back as base64: 104 and 105 are "hi", which is
  // "aGk=".
  EXPECT_EQ(json_of(f.call("read_temp_media", R"({"path":)" + q(path) + "}")),
            R"({"data":"aGk=","content_type":"video/mp4"})");
  EXPECT_EQ(err_of(f.call("read_temp_media", R"({"path":)" + q(f.home.root.string() + "/x.png") + "}")),
            "Invalid temp media path");

  std::vector<ConfirmRequest> seen;
  bool answer = true;
  // The hook stands in for the dialog and captures seen and answer by reference, so changing
  // answer later changes the next reply.
  f.h.app->dialog.set_hook([&](const ConfirmRequest& r) {
    seen.push_back(r);
    return answer;
  });
  EXPECT_EQ(json_of(f.call("confirm_delete_project", R"({"payload":{"title":"Delete project?","message":"%s {0}"}})")),
            "true");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Delete project?");
  // The message must arrive character for character; it would look different if it were used as a
  // format string anywhere on the way.
  EXPECT_EQ(seen[0].message, "%s {0}");
  EXPECT_EQ(seen[0].ok_label, "Delete");
  EXPECT_EQ(seen[0].cancel_label, "Cancel");
  EXPECT_TRUE(seen[0].warning);
  answer = false;  // "Cancel", or the window closed
  EXPECT_EQ(json_of(f.call("confirm_delete_project", R"({"payload":["",""]})")), "false");
  EXPECT_EQ(err_of(f.call("confirm_delete_project", R"({"payload":{"title":"t"}})")),
            "invalid args `payload` for command `confirm_delete_project`: missing field `message`");
  // Still two: the call without a message failed on its arguments and asked nobody.
  EXPECT_EQ(seen.size(), 2u);
  // Without a display and without a hook: false.
  f.h.app->dialog.set_hook(nullptr);
  EXPECT_EQ(json_of(f.call("confirm_delete_project", R"({"payload":{"title":"t","message":"m"}})")), "false");
}

TEST(MediaCommands, TheSaveAsChooserAnswersThePathOrNullAndNeedsAWindow) {
  LibraryFixture f;
  // With neither a window nor a hook this command fails, whereas the delete prompt answers false.
  // Null is kept for a chooser that was shown and cancelled.
  EXPECT_EQ(err_of(f.call("choose_save_path", R"({"title":"Export to"})")), "no window to choose a file in");
  std::vector<SaveRequest> seen;
  // An optional, so that an empty one can stand for a cancelled chooser.
  std::optional<std::string> answer = "/home/u/Videos/cut.mp4";
  f.h.app->dialog.set_save_hook([&](const SaveRequest& r) {
    seen.push_back(r);
    return answer;
  });
  EXPECT_EQ(json_of(f.call("choose_save_path", R"({"title":"Export to","suggestedName":"My film.mp4","folder":"/v"})")),
            R"("/home/u/Videos/cut.mp4")");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Export to");
  EXPECT_EQ(seen[0].suggested_name, "My film.mp4");
  EXPECT_EQ(seen[0].folder, std::optional<std::string>("/v"));
  answer.reset();  // cancelled
  EXPECT_EQ(json_of(f.call("choose_save_path", R"({"title":"Export to"})")), "null");
  // A missing suggested name reaches the chooser as an empty string, but a missing folder stays
  // distinguishable as nullopt.
  EXPECT_EQ(seen.back().suggested_name, "");
  EXPECT_EQ(seen.back().folder, std::nullopt);
}

TEST(MediaCommands, ATypedOutputPathAsksBeforeAFileIsReplaced) {
  LibraryFixture f;
  std::vector<ConfirmRequest> seen;
  // Starts as false so that a "true" below, with seen still empty, can only have come without a
  // question.
  bool answer = false;
  f.h.app->dialog.set_hook([&](const ConfirmRequest& r) {
    seen.push_back(r);
    return answer;
  });
  fs::path dir = f.home.root / "Videos";
  // Makes a directory that is named like a film, and with it the Videos folder that the next write
  // needs.
  fs::create_directories(dir / "folder.mp4");
  shell_test::write(dir / "o.mp4", "old film");
  auto replace = [&](const fs::path& p) { return json_of(f.call("confirm_replace_output", R"({"path":)" + q(p.string()) + "}")); };
  // Nothing to lose: no question.
  EXPECT_EQ(replace(dir / "new.mp4"), "true");
  EXPECT_EQ(replace(dir / "folder.mp4"), "true");  // refused by the export itself, in its words
  EXPECT_EQ(json_of(f.call("confirm_replace_output", R"({"path":""})")), "true");
  EXPECT_TRUE(seen.empty());
  // A file there: the person decides, and the file is left as it was whatever they answer.
  EXPECT_EQ(replace(dir / "o.mp4"), "false");
  ASSERT_EQ(seen.size(), 1u);
  // The question names the last path component and the message names just the parent folder, not
  // the full path.
  EXPECT_EQ(seen[0].title, "A file named \u201co.mp4\u201d already exists. Replace it?");
  EXPECT_EQ(seen[0].message, "It is in \u201cVideos\u201d. Replacing it overwrites what it holds.");
  EXPECT_EQ(seen[0].ok_label, "Replace");
  answer = true;
  EXPECT_EQ(replace(dir / "o.mp4"), "true");
  // The command only asks; even after "Replace" the old file must still be intact.
  EXPECT_EQ(shell_test::read(dir / "o.mp4"), "old film");
  // Without a window to ask in, nothing is replaced.
  f.h.app->dialog.set_hook(nullptr);
  // answer is still true here, so the false comes from the missing hook. Unlike the save chooser,
  // this is a refusal and not an error.
  EXPECT_EQ(replace(dir / "o.mp4"), "false");
}

TEST(MediaCommands, TheVersionIsTheProgramsOwn) {
  LibraryFixture f;
  std::string v = str_of(f.call("app_version", "{}"));
  // regex_match has to cover the whole string, so "1.2.3" passes and "1.2.3-rc" would not.
  EXPECT_TRUE(std::regex_match(v, std::regex(R"(\d+\.\d+\.\d+)"))) << v;
}

TEST(MediaCommands, OldTemporaryMediaGoAtStart) {
  TempHome home;
  // No fixture here, since that would start the app at once; the files have to exist before the
  // start. The folder is worked out from the same home that the app is given.
  auto dir = agent_temp_dir(home.env);
  ASSERT_TRUE(dir) << dir.error();
  shell_test::write(*dir / "media_1.mp4", "old");
  shell_test::write(*dir / "media_2.mp4", "new");
  // The two entries are the access and modification times, both set back 2 * 86400 seconds, two
  // days.
  struct timespec ts[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
  ::utimensat(AT_FDCWD, (*dir / "media_1.mp4").c_str(), ts, 0);
  // Starting the app is the step under test: the cleanup runs as part of it, and media_2.mp4,
  // written moments ago, must survive.
  auto h = shell_test::started_app(home);
  EXPECT_FALSE(fs::exists(*dir / "media_1.mp4"));
  EXPECT_TRUE(fs::exists(*dir / "media_2.mp4"));
}
