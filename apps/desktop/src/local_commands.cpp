/*
 * Supports commands that work on the local machine: it checks names used in paths, picks a private
 * temporary folder, stores media there and describes the local services as JSON. write_temp_media
 * ties most of it together, cleaning the extension, obtaining the folder and writing the file
 * under a time-based name.
 */
#include "desktop/local_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <chrono>

#include "desktop/os_error.h"
#include "jsonio/jsonio.h"
#include "oauth/url.h"

namespace desktop {
namespace fs = std::filesystem;

// Returns the message for a bad value and nothing for a good one. The explicit length of 3 puts
// the NUL byte in the search set. "a/b" is refused, while "a..b" passes.
std::optional<std::string> check_path_component(std::string_view key, std::string_view value) {
  bool bad = value.empty() || value == "." || value == ".." ||
             value.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (!bad) return std::nullopt;
  std::string shown;
  jsonio::append_string(shown, value);
  return "invalid " + std::string(key) + " " + shown + ": it must be a single path component";
}

namespace {
// An existing directory is ours and private, or it is refused.
std::optional<std::string> ensure_private_dir(const fs::path& dir) {
  // An existing folder is accepted here and then checked for owner and mode. Mode 0755 leaves 055
  // under the mask 077, so it is tightened to 0700.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error_text(errno);
  // The checks below use this descriptor, so they concern the very folder that was opened, even if
  // the name is changed meanwhile. A link in the last position is refused.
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

jsonio::Result<fs::path> agent_temp_dir(const Env& env) {
  if (auto run = env.get("XDG_RUNTIME_DIR"); run && !run->empty() && (*run)[0] == '/') {
    struct stat st;
    // A runtime folder that is a link, belongs to someone else or is open to others is passed over
    // for the temporary folder. Once it qualifies, a failure inside it is returned as an error,
    // with no second choice.
    if (::lstat(run->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
      fs::path dir = fs::path(*run) / "zephrak-agent";
      if (auto err = ensure_private_dir(dir)) return jsonio::Error{*err};
      return dir;
    }
  }
  auto tmp = env.get("TMPDIR");
  fs::path base = (tmp && !tmp->empty()) ? fs::path(*tmp) : fs::path("/tmp");
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return jsonio::Error{os_error_text(ec)};
  // The user id keeps users apart in a shared temporary folder.
  fs::path dir = base / ("zephrak-agent-" + std::to_string(::geteuid()));
  if (auto err = ensure_private_dir(dir)) return jsonio::Error{*err};
  return dir;
}

// Keeps letters and number characters of any script and drops the rest, including dots and
// slashes: ".MP4" gives "MP4", "../x" gives "x", and "..." gives the default "mp4".
std::string clean_extension(std::string_view ext) {
  std::string out;
  int32_t i = 0, n = static_cast<int32_t>(ext.size());
  const auto* s = reinterpret_cast<const uint8_t*>(ext.data());
  while (i < n) {
    int32_t start = i;
    UChar32 cp;
    // Moves i past the character; malformed UTF-8 gives a negative value and is dropped.
    U8_NEXT(s, i, n, cp);
    if (cp < 0) continue;
    bool keep = u_hasBinaryProperty(cp, UCHAR_ALPHABETIC);
    if (!keep) {
      int8_t t = u_charType(cp);
      keep = t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
    }
    if (keep) out.append(ext.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out.empty() ? std::string("mp4") : out;
}

jsonio::Result<std::string> write_temp_media(const Env& env, std::string_view bytes, std::string_view ext) {
  std::string cleaned = clean_extension(ext);
  auto dir = agent_temp_dir(env);
  if (!dir) return jsonio::Error{dir.error()};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives a negative count, which becomes 0 to keep a minus sign out of
  // the name.
  fs::path path = *dir / ("media_" + std::to_string(ns < 0 ? 0 : ns) + "." + cleaned);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return jsonio::Error{os_error_text(errno)};
  std::size_t done = 0;
  // write may take only part of the bytes, so the loop continues from done.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return jsonio::Error{os_error_text(e)};
    }
    done += static_cast<std::size_t>(w);
  }
  // Some file systems report a failed write only at close, so its result counts.
  if (::close(fd) != 0) return jsonio::Error{os_error_text(errno)};
  // The answer is JSON text: bytes of the path that are not UTF-8 become U+FFFD.
  return oauth::utf8_lossy(path.string());
}

// The writer puts the keys in the order of the calls, with the ports as numbers and api as a
// string.
std::string local_services_json(std::uint16_t inference_port, std::uint16_t media_port,
                                std::string_view api) {
  std::string out;
  jsonio::Writer w(out);
  w.open_object().key("inference_port").u64(inference_port).key("media_port").u64(media_port);
  w.key("model_distribution_api").str(api).close_object();
  return out;
}

}  // namespace desktop
