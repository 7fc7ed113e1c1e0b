/*
 * Reads, writes and sets aside the settings file. Loading goes from the file's bytes through a
 * UTF-8 check and the field table to a record, then replaces one old provider name; a failed read
 * leaves the default record and a state telling why. Saving goes the other way under one
 * process-wide lock and replaces the file atomically.
 */
#include "desktop/app_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/text.h"
#include "desktop/env.h"
#include "desktop/files.h"
#include "durable-files/file_ops.h"
#include "desktop/os_error.h"

namespace desktop {
namespace fs = std::filesystem;
using json::Ctx;
using json::Node;
using P = json::Presence;

namespace {
// What a valid file gives for the two keys it may lack differs from the default record.
struct FileConfig {
  // The values are given by position, so a change to the order of AppConfig's members must be
  // repeated here.
  AppConfig c{{}, false, false, kDefaultTtsProviderDefault, true};
};

// The keys here and in serialize_app_config must stay the same, or a saved file would not load
// again. A file lacking one of the three required keys is refused as a whole; the two defaulted
// ones keep FileConfig's values.
constexpr json::Field<FileConfig> kFields[] = {
    {"api_keys", P::Required,
     [](FileConfig& r, Node n, Ctx c) {
       r.c.api_keys = json::read_map(n, c, json::read_string);
     }},
    {"local_tts_enabled", P::Required,
     [](FileConfig& r, Node n, Ctx c) { r.c.local_tts_enabled = json::read_bool(n, c); }},
    {"local_image_gen_enabled", P::Required,
     [](FileConfig& r, Node n, Ctx c) { r.c.local_image_gen_enabled = json::read_bool(n, c); }},
    {"default_tts_provider", P::Defaulted,
     [](FileConfig& r, Node n, Ctx c) { r.c.default_tts_provider = json::read_string(n, c); }},
    {"prefer_on_device_ai", P::Defaulted,
     [](FileConfig& r, Node n, Ctx c) { r.c.prefer_on_device_ai = json::read_bool(n, c); }},
};
constexpr json::Record<FileConfig> kRecord{"AppConfig", kFields};

// One lock for the whole process, built on first use, so saves to different paths wait for each
// other too.
std::mutex& save_mutex() {
  static std::mutex m;
  return m;
}

// The casts are needed because tolower is undefined for negative char values, which bytes above
// 127 can be.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

json::Result<AppConfig> parse_app_config(std::string_view text) {
  auto r = json::read_text(text, [](Node n, Ctx c) { return json::read_record(n, c, kRecord); });
  if (!r) return json::Error{r.error()};
  return r->c;
}

std::string serialize_app_config(const AppConfig& c) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.open_object();
  w.key("api_keys").open_object();
  for (const auto& [k, v] : c.api_keys) w.key(k).str(v);
  w.close_object();
  w.key("local_tts_enabled").boolean(c.local_tts_enabled);
  w.key("local_image_gen_enabled").boolean(c.local_image_gen_enabled);
  w.key("default_tts_provider").str(c.default_tts_provider);
  w.key("prefer_on_device_ai").boolean(c.prefer_on_device_ai);
  w.close_object();
  return out;
}

// " ModelsLab " becomes "local", since case and outer white space are ignored; other names stay
// untouched. Only the record in memory changes: the file keeps the old name until the next save.
void migrate_tts_provider(AppConfig& c) {
  if (iequals_ascii(base::trim_white_space(c.default_tts_provider), "modelslab")) c.default_tts_provider = "local";
}

LoadedConfig load_app_config_checked(const fs::path& path) {
  LoadedConfig out;
  struct stat st;
  // lstat looks at the link itself, so a symbolic link whose target is gone counts as present and
  // ends up Unreadable, not Missing.
  if (::lstat(path.c_str(), &st) != 0) {
    out.state = ConfigFileState::Missing;
  } else {
    auto text = read_file(path);
    // Set before the checks: only text that is read, valid UTF-8 and parsed replaces it, so a
    // failure at any of these steps leaves Unreadable with the default record.
    out.state = ConfigFileState::Unreadable;
    if (text && valid_utf8(*text)) {
      if (auto r = parse_app_config(*text)) {
        out.config = std::move(r).value();
        out.state = ConfigFileState::Read;
      }
    }
  }
  migrate_tts_provider(out.config);
  return out;
}

// Drops the state, so the caller cannot tell default settings from a file that could not be read.
AppConfig load_app_config(const fs::path& path) { return load_app_config_checked(path).config; }

// Returns none on success, else the error text. The file holds API keys, hence the modes 0700 and
// 0600, which give access to the owner alone.
std::optional<std::string> save_app_config(const fs::path& path, const AppConfig& config) {
  std::lock_guard<std::mutex> hold(save_mutex());
  if (path.has_parent_path()) {
    if (auto err = create_dirs(path.parent_path(), 0700)) return "Failed to create config dir: " + *err;
  }
  std::string text;
  try {
    text = serialize_app_config(config);
  } catch (const std::exception& e) {
    return std::string("Failed to serialize config: ") + e.what();
  }
  if (auto err = write_file_atomic(path, text, 0600)) return "Failed to write config: " + *err;
  return std::nullopt;
}

// An empty path from keep_aside means failure and becomes none; the error number is not passed on.
std::optional<fs::path> keep_unreadable_config(const fs::path& path) {
  int e = 0;
  fs::path aside = durable::keep_aside(path, ".unreadable", e);
  if (aside.empty()) return std::nullopt;
  return aside;
}

}  // namespace desktop
