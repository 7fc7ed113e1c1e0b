#include "local-ai/sidecar_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "process/process.h"

namespace local_ai {
namespace fs = std::filesystem;

namespace {
bool is_directory_at(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

ScriptLocations ScriptLocations::from_program(const EnvVars& env) {
  ScriptLocations at;
  if (auto it = env.find("VORNELO_SIDECAR_DIR"); it != env.end() && !it->second.empty() && is_directory_at(it->second))
    at.override_dir = fs::path(it->second);
#ifdef VORNELO_LOCAL_AI_SOURCE_DIR
  at.source_dir = fs::path(VORNELO_LOCAL_AI_SOURCE_DIR);
#endif
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) at.exe_dir = fs::path(std::string(buf, static_cast<std::size_t>(n))).parent_path();
  return at;
}

std::string path_text(const fs::path& p) {
  const std::string& s = p.native();
  if (base::valid_utf8(s)) return s;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    // The longest valid sequence at i, else one replaced byte.
    std::size_t len = 0;
    for (std::size_t k = 1; k <= 4 && i + k <= s.size(); ++k) {
      if (base::valid_utf8(std::string_view(s).substr(i, k))) {
        len = k;
        break;
      }
    }
    if (len) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

fs::path sidecar_scripts_dir(const ScriptLocations& at) {
  if (at.override_dir) return *at.override_dir;
  if (at.source_dir && path_exists(*at.source_dir / "python")) return *at.source_dir / "python";
  if (at.exe_dir) {
    if (at.exe_dir->has_parent_path() && *at.exe_dir != at.exe_dir->root_path()) {
      fs::path res = at.exe_dir->parent_path() / "Resources" / "python";
      if (path_exists(res)) return res;
      // Where an install puts them: {prefix}/share/vornelo/python beside {prefix}/bin.
      fs::path shared = at.exe_dir->parent_path() / "share" / "vornelo" / "python";
      if (path_exists(shared)) return shared;
    }
    if (path_exists(*at.exe_dir / "python")) return *at.exe_dir / "python";
    return *at.exe_dir / "python";
  }
  return fs::path("/") / "python";
}

std::optional<std::string> existing_path_string(const fs::path& dir, const std::string& name) {
  fs::path p = dir / name;
  if (!path_exists(p)) return std::nullopt;
  return path_text(p);
}

std::optional<std::string> find_python(const ScriptLocations& at, const EnvVars& env) {
  if (auto venv = existing_path_string(sidecar_scripts_dir(at) / ".venv" / "bin", "python3")) return venv;
  for (const char* name : {"python3.14", "python3", "python"}) {
    process::SpawnOptions o;
    o.program = name;
    o.args = {"--version"};
    o.env = env_entries(env);
    int err = 0;
    auto child = process::Child::spawn(o, err);
    if (!child) continue;
    auto st = child->wait(err);
    if (st && st->success()) return std::string(name);
  }
  return std::nullopt;
}

void pass_tool_environment(EnvVars& child, const EnvVars& env) {
  for (const char* name : {"VORNELO_BIN_DIR", "FFMPEG_PATH", "FFPROBE_PATH", "PATH"}) {
    auto it = env.find(name);
    if (it != env.end() && base::valid_utf8(it->second)) child[name] = it->second;
  }
}

}  // namespace local_ai
