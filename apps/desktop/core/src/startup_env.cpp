#include "desktop/startup_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "video-decode/tool_location.h"

namespace desktop {
namespace fs = std::filesystem;

EnvPlan plan_tool_environment(const Env& env, const std::optional<fs::path>& tool_dir,
                              const std::function<bool(const fs::path&)>& exists) {
  EnvPlan plan;
  plan.tool_dir = tool_dir;
  if (!tool_dir) return plan;
  const std::string d = tool_dir->string();
  plan.set.emplace_back("VORNELO_BIN_DIR", d);
  if (exists(*tool_dir / "ffmpeg") && !env.is_set("FFMPEG_PATH"))
    plan.set.emplace_back("FFMPEG_PATH", (*tool_dir / "ffmpeg").string());
  if (exists(*tool_dir / "ffprobe") && !env.is_set("FFPROBE_PATH"))
    plan.set.emplace_back("FFPROBE_PATH", (*tool_dir / "ffprobe").string());
  auto path = env.get("PATH");
  if (!path) {
    plan.set.emplace_back("PATH", d);
  } else {
    // Whole entries are compared byte for byte; the old value is kept byte for byte too, so a
    // PATH that is not valid UTF-8 keeps every entry it had.
    bool listed = false;
    std::size_t start = 0;
    for (;;) {
      std::size_t colon = path->find(':', start);
      std::string_view piece = std::string_view(*path).substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (piece == d) {
        listed = true;
        break;
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (!listed) plan.set.emplace_back("PATH", d + ":" + *path);
  }
  return plan;
}

std::optional<fs::path> find_tool_dir() {
  if (auto d = video_decode::tool_bin_dir()) return d;
#ifdef VORNELO_SOURCE_BIN_DIR
  // Development builds only: a shipped binary must never trust a path of the build machine.
  fs::path src = VORNELO_SOURCE_BIN_DIR;
  struct stat st;
  if (::stat((src / "ffmpeg").c_str(), &st) == 0) return src;
#endif
  return std::nullopt;
}

std::optional<std::string> apply_env_plan(const EnvPlan& plan) {
  for (const auto& [name, value] : plan.set) {
    if (value.find('\0') != std::string::npos || ::setenv(name.c_str(), value.c_str(), 1) != 0) return name;
  }
  return std::nullopt;
}

std::string tool_log_line(const EnvPlan& plan) {
  if (!plan.tool_dir)
    return "[zephrak] No bundled ffmpeg found under Resources/bin or the source tree's bin "
           "directory; using ffmpeg and ffprobe from the search path";
  return "[zephrak] Bundled ffmpeg: " + video_decode::resolve_tool_path("FFMPEG_PATH", "ffmpeg") +
         " (ffprobe: " + video_decode::resolve_tool_path("FFPROBE_PATH", "ffprobe") + ")";
}

}  // namespace desktop
