// The assistant's temporary media: exclusive names, the containment checks, the content types
// and the clean-up of old files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "media-library/temp_media.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace media_library;
using ml_test::put;

namespace {
// The base class is constructed before the member, so path is already valid when agent is derived
// from it. The agent folder sits one level below the temporary root, which lets a test place files
// beside it that are outside the folder yet still inside the fixture.
struct AgentDir : ml_test::TempDir {
  fs::path agent = path / "agent";
  AgentDir() { fs::create_directories(agent); }
};
// Sets the access and modification times to now minus the given seconds. With AT_SYMLINK_NOFOLLOW
// a link's own times change, not its target's.
void age(const fs::path& p, long seconds) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ::time(nullptr) - seconds;
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}
}  // namespace

TEST(TempMedia, WritesNeverShareAFileAndReadBack) {
  AgentDir t;
  std::set<std::string> paths;
  for (int i = 0; i < 200; ++i) {
    // The count constructor keeps the content one byte long even for i = 0, where a C string would
    // be empty.
    auto p = write_temp_media_file(t.agent, std::string(1, static_cast<char>(i)), "png");
    ASSERT_TRUE(p) << p.error();
    // The second member is false when the path was already in the set, so a reused name fails
    // here.
    EXPECT_TRUE(paths.insert(*p).second) << *p;
    EXPECT_EQ(fs::path(*p).filename().string().rfind("media_", 0), 0u);
    EXPECT_EQ(fs::path(*p).extension(), ".png");
  }
  EXPECT_EQ(paths.size(), 200u);
  auto p = write_temp_media_file(t.agent, "ab", "wav");
  auto r = read_temp_media_json(t.agent, *p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"({"data":"YWI=","content_type":"audio/wav"})");
  // An empty file reads back as empty data, not as an error, and the unlisted extension falls back
  // to video/mp4.
  auto empty = write_temp_media_file(t.agent, "", "x");
  EXPECT_EQ(*read_temp_media_json(t.agent, *empty), R"({"data":"","content_type":"video/mp4"})");
  EXPECT_FALSE(write_temp_media_file(t.path / "missing", "x", "png"));
}

TEST(TempMedia, ContentTypesAndExtensions) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {{"a.mp3", "audio/mpeg"}, {"a.MP3", "video/mp4"},  {"a.wav", "audio/wav"}, {"a.png", "image/png"},
               {"a.jpg", "image/jpeg"}, {"photo.jpeg", "image/jpeg"}, {"clip.webm", "video/mp4"}, {"x", "video/mp4"}};
  for (const auto& c : cases) EXPECT_EQ(temp_media_content_type(c.path), c.type) << c.path;
  EXPECT_EQ(clean_temp_extension(".png"), "png");
  // Dots and slashes are dropped, so the extension cannot add a path component; when nothing
  // remains, mp4 is used.
  EXPECT_EQ(clean_temp_extension("../x"), "x");
  EXPECT_EQ(clean_temp_extension("..."), "mp4");
  EXPECT_EQ(clean_temp_extension(""), "mp4");
  EXPECT_EQ(clean_temp_extension("MP3"), "MP3");
}

TEST(TempMedia, ReadRefusesEverythingOutsideTheFolder) {
  AgentDir t;
  put(t.agent / "in.png", "x");
  put(t.path / "secret.png", "s");
  // This folder shares only its last name with the agent folder.
  fs::create_directories(t.path / "other" / "agent");
  put(t.path / "other" / "agent" / "x.png", "x");
  fs::create_symlink(t.path / "secret.png", t.agent / "link.png");
  const std::string a = t.agent.string();
  // The path ending in "x/in.png" shares the folder's text as a prefix but names a sibling. The
  // one with a NUL would be cut to the existing in.png by a C call.
  for (std::string bad : {t.path.string() + "/secret.png", a + "/../secret.png", a + "/../missing.png",
                          t.path.string() + "/other/agent/x.png", a + "/link.png", a, a + "x/in.png",
                          a + "/in.png" + std::string(1, '\0') + "tail", std::string("relative.png")}) {
    auto r = read_temp_media_json(t.agent, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Invalid temp media path") << bad;
  }
  // A missing file inside the folder passes the containment check and gets the system's text for
  // ENOENT instead.
  auto missing = read_temp_media_json(t.agent, a + "/missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(read_temp_media_json(t.agent, a + "/./in.png"));
}

TEST(TempMedia, OldFilesGoAtStartFreshOnesStay) {
  AgentDir t;
  put(t.agent / "old.mp4", "x");
  put(t.agent / "fresh.mp4", "x");
  put(t.agent / "almost.mp4", "x");
  fs::create_directories(t.agent / "folder");
  put(t.path / "target", "x");
  fs::create_symlink(t.path / "target", t.agent / "oldlink");
  age(t.agent / "old.mp4", 2 * 86400);
  // 86400 - 600 = 85800 seconds, ten minutes short of the 24-hour limit, so this file must stay.
  age(t.agent / "almost.mp4", 86400 - 600);
  age(t.agent / "folder", 3 * 86400);
  age(t.agent / "oldlink", 3 * 86400);
  // The two are old.mp4 and oldlink; the folder is three days old but is not counted.
  EXPECT_EQ(remove_old_temp_media(t.agent, std::chrono::hours(24)), 2u);
  EXPECT_FALSE(fs::exists(t.agent / "old.mp4"));
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(t.agent / "oldlink"));
  EXPECT_TRUE(fs::exists(t.path / "target"));
  EXPECT_TRUE(fs::exists(t.agent / "fresh.mp4"));
  EXPECT_TRUE(fs::exists(t.agent / "almost.mp4"));
  EXPECT_TRUE(fs::exists(t.agent / "folder"));
}
