/*
 * Works out the user's home and the application's config, data and cache folders from the
 * environment. It only builds paths and creates nothing.
 */
#include "desktop/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace desktop {
namespace fs = std::filesystem;

// An empty HOME counts as unset, and the password database is asked next.
std::optional<fs::path> home_dir(const Env& env) {
  if (auto h = env.get("HOME"); h && !h->empty()) return fs::path(*h);
  // sysconf gives -1 when there is no fixed limit, hence the 16384 default.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw, *result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir)
    return fs::path(result->pw_dir);
  return std::nullopt;
}

namespace {
std::optional<fs::path> xdg(const Env& env, const char* var, const char* fallback) {
  // A relative value is ignored, as the XDG specification asks, and the fallback under home is
  // used.
  if (auto v = env.get(var); v && !v->empty() && (*v)[0] == '/') return fs::path(*v) / kAppIdentifier;
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / fallback / kAppIdentifier;
}
}  // namespace

std::optional<fs::path> app_config_dir(const Env& env) { return xdg(env, "XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> app_data_dir(const Env& env) { return xdg(env, "XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> app_cache_dir(const Env& env) { return xdg(env, "XDG_CACHE_HOME", ".cache"); }

// Unlike app_cache_dir this consults neither XDG_CACHE_HOME nor the password database; with no
// HOME the path is relative to the working directory.
fs::path local_cache_dir(const Env& env) {
  auto h = env.text("HOME");
  return fs::path(h ? *h : std::string(".")) / ".cache" / "zephrak";
}

}  // namespace desktop
