/*
 * Keeps the assistant's temporary media in a folder that only the current user can enter. Writing,
 * reading and the clean-up each resolve that folder again through agent_temp_dir, so its ownership
 * and mode are checked on every use, and then hand the file work to the media library.
 */
#include "desktop/local_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "desktop/os_error.h"
#include "json/json.h"
#include "media-library/temp_media.h"

namespace desktop {
namespace fs = std::filesystem;

namespace {
// An existing directory is ours and private, or it is refused.
std::optional<std::string> ensure_private_dir(const fs::path& dir) {
  // An existing entry is no failure yet: what it is gets decided by the open and the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error_text(errno);
  // Opening first and then checking through the descriptor means that the owner test and the mode
  // change apply to the same directory, even if the name is replaced meanwhile.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_error_text(errno == ELOOP ? ENOTDIR : errno);
  struct stat st;
  std::optional<std::string> err;
  if (::fstat(fd, &st) != 0) {
    err = os_error_text(errno);
  } else if (st.st_uid != ::geteuid()) {
    err = "the folder " + dir.string() + " belongs to another user";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    err = os_error_text(errno);
  }
  ::close(fd);
  return err;
}
}  // namespace

json::Result<fs::path> agent_temp_dir(const Env& env) {
  if (auto run = env.get("XDG_RUNTIME_DIR"); run && !run->empty() && (*run)[0] == '/') {
    struct stat st;
    // lstat does not follow a link, so a linked runtime directory fails the test and the temporary
    // directory is used instead.
    if (::lstat(run->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
      fs::path dir = fs::path(*run) / "zephrak-agent";
      // Once the runtime directory has qualified, a failure inside it is final; there is no second
      // try under TMPDIR.
      if (auto err = ensure_private_dir(dir)) return json::Error{*err};
      return dir;
    }
  }
  auto tmp = env.get("TMPDIR");
  fs::path base = (tmp && !tmp->empty()) ? fs::path(*tmp) : fs::path("/tmp");
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return json::Error{os_error_text(ec)};
  // The user id keeps users apart in a shared temporary directory: user 1000 gets
  // "zephrak-agent-1000".
  fs::path dir = base / ("zephrak-agent-" + std::to_string(::geteuid()));
  if (auto err = ensure_private_dir(dir)) return json::Error{*err};
  return dir;
}

std::string clean_extension(std::string_view ext) { return media_library::clean_temp_extension(ext); }

json::Result<std::string> write_temp_media(const Env& env, std::string_view bytes, std::string_view ext) {
  auto dir = agent_temp_dir(env);
  if (!dir) return json::Error{dir.error()};
  return media_library::write_temp_media_file(*dir, bytes, ext);
}

json::Result<std::string> read_temp_media(const Env& env, std::string_view path) {
  auto dir = agent_temp_dir(env);
  if (!dir) return json::Error{dir.error()};
  return media_library::read_temp_media_json(*dir, path);
}

void remove_old_temp_media(const Env& env) {
  // When the folder cannot be had, the clean-up is skipped silently, since the function has no way
  // to report it.
  if (auto dir = agent_temp_dir(env)) media_library::remove_old_temp_media(*dir, std::chrono::hours(24));
}

std::string local_services_json(std::uint16_t inference_port, std::uint16_t media_port,
                                std::string_view api) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("inference_port").u64(inference_port).key("media_port").u64(media_port);
  w.key("model_distribution_api").str(api).close_object();
  return out;
}

}  // namespace desktop
