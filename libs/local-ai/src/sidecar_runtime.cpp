/*
 * Finds the Python scripts and the interpreter that the sidecar servers run on. ScriptLocations
 * gathers the places to look, sidecar_scripts_dir settles on one directory, and find_server_python
 * takes that directory's own .venv or else runs a short import probe under the candidate
 * interpreters. The line printed by python_probe_code goes through read_probe_answer to
 * choose_python, so the printed wording and the parsed wording have to change together.
 */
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

// stat follows links, so a dangling symlink counts as absent, and so does a path whose parent may
// not be searched.
bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

ScriptLocations ScriptLocations::from_program(const EnvVars& env) {
  ScriptLocations at;
  // An unset, empty or non-directory override is ignored, which lets sidecar_scripts_dir go on to
  // the later places.
  if (auto it = env.find("VORNELO_SIDECAR_DIR"); it != env.end() && !it->second.empty() && is_directory_at(it->second))
    at.override_dir = fs::path(it->second);
#ifdef VORNELO_LOCAL_AI_SOURCE_DIR
  at.source_dir = fs::path(VORNELO_LOCAL_AI_SOURCE_DIR);
#endif
  char buf[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length. On failure
  // exe_dir stays unset.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) at.exe_dir = fs::path(std::string(buf, static_cast<std::size_t>(n))).parent_path();
  at.system_python = fs::path("/usr/bin/python3");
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
    // No UTF-8 character is a prefix of another, so the first k that validates is the whole
    // character. In "a\xFFb" nothing starting at index 1 validates, so that one byte becomes
    // U+FFFD and the scan resumes at "b".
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

// The result may not exist. For an executable in /opt/x/bin the order is /opt/x/Resources/python,
// /opt/x/share/vornelo/python, then /opt/x/bin/python, which is returned even when absent.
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

// The bare names are listed without a check; one that cannot be started simply gets no answer in
// find_server_python.
std::vector<std::string> python_candidates(const ScriptLocations& at) {
  std::vector<std::string> out;
  if (at.system_python && path_exists(*at.system_python)) out.push_back(path_text(*at.system_python));
  for (const char* name : {"python3.14", "python3", "python"}) out.emplace_back(name);
  return out;
}

std::string python_probe_code() {
  std::string code = "import importlib.util\nneeded = (";
  // The comma after every name keeps the Python tuple a tuple even with a single module.
  for (const auto& m : kServerModules) code += "'" + std::string(m.name) + "', ";
  code +=
      ")\nmissing = [n for n in needed if importlib.util.find_spec(n) is None]\n"
      "print('missing ' + missing[0] if missing else 'ok')\n";
  return code;
}

// Only names from kServerModules are accepted, so stray output from an interpreter reads as no
// answer and not as a module name.
std::optional<ProbeAnswer> read_probe_answer(std::string_view out) {
  out = base::trim_white_space(out);
  if (out == "ok") return ProbeAnswer{};
  constexpr std::string_view kMissing = "missing ";
  if (!out.starts_with(kMissing)) return std::nullopt;
  std::string_view name = out.substr(kMissing.size());
  for (const auto& m : kServerModules)
    if (name == m.name) return ProbeAnswer{std::string(name)};
  return std::nullopt;
}

// The first complete interpreter wins; failing that, the first that answered is kept with its
// missing module. Answers of {none, missing, ok} pick the third candidate. The answers may be
// shorter than the candidates, since find_server_python stops early.
PythonChoice choose_python(const std::vector<std::string>& candidates, const std::vector<std::optional<ProbeAnswer>>& answers) {
  PythonChoice c;
  for (std::size_t i = 0; i < candidates.size() && i < answers.size(); ++i) {
    const auto& a = answers[i];
    if (!a) continue;
    if (!a->missing_module) return PythonChoice{candidates[i], std::nullopt};
    if (!c.interpreter) c = PythonChoice{candidates[i], a->missing_module};
  }
  return c;
}

std::string missing_module_text(const PythonChoice& c) {
  if (!c.interpreter || !c.missing_module) return kPythonNotFound;
  std::string package = "python3-" + *c.missing_module;
  for (const auto& m : kServerModules)
    if (*c.missing_module == m.name) package = m.debian_package;
  return "Python module '" + *c.missing_module + "' not found: " + *c.interpreter +
         " cannot import it, nor can any other Python found. Install it with: sudo apt install " + package;
}

PythonChoice find_server_python(const ScriptLocations& at, const EnvVars& env) {
  // The program's own environment is taken as it is: the installer fills it.
  if (auto venv = existing_path_string(sidecar_scripts_dir(at) / ".venv" / "bin", "python3")) return PythonChoice{*venv, {}};
  const std::vector<std::string> candidates = python_candidates(at);
  std::vector<std::optional<ProbeAnswer>> answers;
  const std::string code = python_probe_code();
  for (const auto& name : candidates) {
    process::SpawnOptions o;
    o.program = name;
    o.args = {"-c", code};
    o.env = env_entries(env);
    o.out = process::Stdio::Pipe;
    int err = 0;
    auto run = process::run_captured(o, err);
    // A failed start or exit still pushes an empty answer, which keeps answers and candidates
    // aligned by index.
    answers.push_back(run && run->status.success() ? read_probe_answer(run->out) : std::nullopt);
    // The first that has them all is the answer: the rest need not be started.
    if (answers.back() && !answers.back()->missing_module) break;
  }
  return choose_python(candidates, answers);
}

// The interpreter returned may still lack a module; only find_server_python tells which.
std::optional<std::string> find_python(const ScriptLocations& at, const EnvVars& env) {
  return find_server_python(at, env).interpreter;
}

void pass_tool_environment(EnvVars& child, const EnvVars& env) {
  for (const char* name : {"VORNELO_BIN_DIR", "FFMPEG_PATH", "FFPROBE_PATH", "PATH"}) {
    auto it = env.find(name);
    if (it != env.end() && base::valid_utf8(it->second)) child[name] = it->second;
  }
}

}  // namespace local_ai
