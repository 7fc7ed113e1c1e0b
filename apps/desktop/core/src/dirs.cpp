#include "desktop/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace desktop {
namespace fs = std::filesystem;

std::optional<fs::path> home_dir(const Env& env) {
  // The raw bytes, UTF-8 or not; a relative value would put the user's files in whatever
  // directory the program was started from, so only an absolute one counts.
  if (auto h = env.get("HOME"); h && !h->empty() && (*h)[0] == '/') return fs::path(*h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw, *result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/')
    return fs::path(result->pw_dir);
  return std::nullopt;
}

namespace {
std::optional<fs::path> xdg(const Env& env, const char* var, const char* fallback) {
  if (auto v = env.get(var); v && !v->empty() && (*v)[0] == '/') return fs::path(*v) / kAppIdentifier;
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / fallback / kAppIdentifier;
}
}  // namespace

std::optional<fs::path> app_config_dir(const Env& env) { return xdg(env, "XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> app_data_dir(const Env& env) { return xdg(env, "XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> app_cache_dir(const Env& env) { return xdg(env, "XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> local_cache_dir(const Env& env) {
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / ".cache" / "zephrak";
}

}  // namespace desktop
