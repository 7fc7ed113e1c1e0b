/*
 * Finds the program file for a tool such as ffmpeg. A variable naming the file itself wins, then a
 * bin directory taken from the environment or from around the running executable, and last the
 * bare tool name. Nothing is cached, so each call looks at the environment and the disk again.
 */
#include "video-decode/tool_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace video_decode {
namespace fs = std::filesystem;

namespace {
bool regular_file(const fs::path& p) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts too.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The lexical parent; none for a root or a single relative component.
std::optional<fs::path> lexical_parent(const fs::path& p) {
  if (!p.has_relative_path()) return std::nullopt;  // "/" or ""
  fs::path parent = p.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}
}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!valid_utf8(s)) return std::nullopt;
  return s;
}

bool holds_ffmpeg(const fs::path& dir) {
  return regular_file(dir / "ffmpeg") || regular_file(dir / "ffmpeg.exe");
}

// Listed in order of preference. `/A.app/Contents/MacOS/x` gives `/A.app/Contents/Resources/bin`,
// `/A.app/Contents/MacOS/bin` and `/A.app/bin`.
std::vector<fs::path> tool_dir_candidates(const fs::path& exe_path) {
  std::vector<fs::path> out;
  auto exe_dir = lexical_parent(exe_path);
  if (!exe_dir) {
    // An executable directly under the root: its directory is the root itself.
    if (exe_path.has_root_directory()) out.push_back(exe_path.root_path() / "bin");
    return out;
  }
  auto p = lexical_parent(*exe_dir);
  if (p) out.push_back(*p / "Resources" / "bin");
  out.push_back(*exe_dir / "bin");
  if (p) {
    if (auto q = lexical_parent(*p)) out.push_back(*q / "bin");
  }
  return out;
}

std::optional<fs::path> tool_bin_dir_from(const std::optional<std::string>& bin_dir_env,
                                          const std::optional<fs::path>& exe_path) {
  // A directory without ffmpeg is passed over without an error, and the search goes on beside the
  // executable.
  if (bin_dir_env && holds_ffmpeg(fs::path(*bin_dir_env))) return fs::path(*bin_dir_env);
  if (!exe_path) return std::nullopt;
  for (const auto& c : tool_dir_candidates(*exe_path)) {
    if (holds_ffmpeg(c)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> tool_bin_dir() {
  std::optional<fs::path> exe;
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, only the environment variable can supply a directory.
  if (!ec) exe = p;
  return tool_bin_dir_from(env_text("VORNELO_BIN_DIR"), exe);
}

std::string resolve_tool_path(std::string_view env_name, std::string_view tool_name) {
  std::string name(env_name);
  if (auto v = env_text(name.c_str()); v && regular_file(fs::path(*v))) return *v;
  if (auto dir = tool_bin_dir()) {
    fs::path joined = *dir / std::string(tool_name);
    if (regular_file(joined)) return joined.string();
  }
  // Returned unchecked, so a missing tool shows only when the caller tries to run it.
  return std::string(tool_name);
}

}  // namespace video_decode
