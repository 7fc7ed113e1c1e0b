#include "lazy_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace frame_render::lazy_module {
namespace {

// The installed layout: modules in the library directory's "vornelo", found from the program's
// own place so that a moved prefix still works.
std::vector<std::filesystem::path> places(const std::string& file) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) out.push_back(self.parent_path() / VORNELO_MODULE_INSTALL_RELATIVE_DIR / file);
#ifdef VORNELO_MODULE_BUILD_DIR
  // Development builds only: a release build never trusts a path of the build machine.
  out.push_back(std::filesystem::path(VORNELO_MODULE_BUILD_DIR) / file);
#endif
  return out;
}

}  // namespace

Loaded load(const char* name, const char* symbol) {
  Loaded loaded;
  for (const auto& path : places(std::string(name) + ".so")) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      loaded.why += (loaded.why.empty() ? "" : "; ") + path.string() + ": not found";
      continue;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      const char* e = ::dlerror();
      loaded.why += (loaded.why.empty() ? "" : "; ") + path.string() + ": " + (e ? e : "cannot be loaded");
      continue;
    }
    auto* entry = reinterpret_cast<const void* (*)()>(::dlsym(handle, symbol));
    if (!entry) {
      loaded.why += (loaded.why.empty() ? "" : "; ") + path.string() + ": no " + symbol;
      continue;
    }
    loaded.entry = entry();
    loaded.why.clear();
    return loaded;
  }
  return loaded;
}

}  // namespace frame_render::lazy_module
