#include "video-decode/tool_location.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include "test-support/temp_dir.h"

namespace fs = std::filesystem;
using video_decode::resolve_tool_path;
using video_decode::tool_bin_dir_from;
using video_decode::tool_dir_candidates;

namespace {
using test_support::TempDir;
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}
}  // namespace

TEST(ToolLocation, CandidatesBesideTheExecutable) {
  EXPECT_EQ(tool_dir_candidates("/opt/app/MacOS/app"),
            (std::vector<fs::path>{"/opt/app/Resources/bin", "/opt/app/MacOS/bin", "/opt/bin"}));
  EXPECT_EQ(tool_dir_candidates("/app"), (std::vector<fs::path>{"/bin"}));
  EXPECT_EQ(tool_dir_candidates("/usr/app"),
            (std::vector<fs::path>{"/Resources/bin", "/usr/bin"}));
}

TEST(ToolLocation, BinDirEnvironmentAndFallbacks) {
  TempDir t;
  fs::path exe = t.path / "app" / "MacOS" / "vornelo";
  touch(exe);
  // The variable names a directory without ffmpeg: the search beside the executable goes on.
  fs::create_directories(t.path / "empty");
  EXPECT_EQ(tool_bin_dir_from((t.path / "empty").string(), exe), std::nullopt);
  touch(t.path / "app" / "MacOS" / "bin" / "ffmpeg");
  EXPECT_EQ(tool_bin_dir_from((t.path / "empty").string(), exe), t.path / "app" / "MacOS" / "bin");
  // Resources/bin comes first.
  touch(t.path / "app" / "Resources" / "bin" / "ffmpeg");
  EXPECT_EQ(tool_bin_dir_from(std::nullopt, exe), t.path / "app" / "Resources" / "bin");
  // A directory holding only ffmpeg.exe counts; the value is returned unchanged.
  touch(t.path / "win" / "ffmpeg.exe");
  std::string win = (t.path / "win").string() + "/";
  EXPECT_EQ(tool_bin_dir_from(win, exe), fs::path(win));
  // A directory named ffmpeg is not a regular file.
  fs::create_directories(t.path / "dir" / "ffmpeg");
  EXPECT_EQ(tool_bin_dir_from((t.path / "dir").string(), std::nullopt), std::nullopt);
}

TEST(ToolLocation, ResolveToolPath) {
  TempDir t;
  touch(t.path / "win" / "ffmpeg.exe");
  touch(t.path / "real" / "ffprobe-custom");
  setenv("VORNELO_BIN_DIR", (t.path / "win").c_str(), 1);
  // Directory qualifies through ffmpeg.exe, but "ffmpeg" itself is not there: bare name.
  unsetenv("FFMPEG_PATH");
  EXPECT_EQ(resolve_tool_path("FFMPEG_PATH", "ffmpeg"), "ffmpeg");
  // A variable naming a directory or a missing file is ignored.
  setenv("FFMPEG_PATH", t.path.c_str(), 1);
  EXPECT_EQ(resolve_tool_path("FFMPEG_PATH", "ffmpeg"), "ffmpeg");
  setenv("FFMPEG_PATH", (t.path / "missing").c_str(), 1);
  EXPECT_EQ(resolve_tool_path("FFMPEG_PATH", "ffmpeg"), "ffmpeg");
  setenv("FFPROBE_PATH", (t.path / "real" / "ffprobe-custom").c_str(), 1);
  EXPECT_EQ(resolve_tool_path("FFPROBE_PATH", "ffprobe"), (t.path / "real" / "ffprobe-custom").string());
  // With the tool in the directory, the joined path.
  touch(t.path / "win" / "ffmpeg");
  unsetenv("FFMPEG_PATH");
  EXPECT_EQ(resolve_tool_path("FFMPEG_PATH", "ffmpeg"), (t.path / "win" / "ffmpeg").string());
  unsetenv("VORNELO_BIN_DIR");
  unsetenv("FFPROBE_PATH");
}
