/*
 * Writes short-lived media files into one folder, reads them back as JSON holding base64 data and
 * a content type, and deletes those past a given age. The write puts a cleaned extension at the
 * end of the file name, and the read picks the content type from the end of the path it is given.
 * A read is confined to the folder twice, first by the path's text and then by the resolved path.
 */
#include "media-library/temp_media.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/clock.h"
#include "base/text.h"
#include "durable-files/file_ops.h"
#include "media-library/base64.h"
#include "media-library/path_component.h"
#include "paths.h"

namespace media_library {
namespace fs = std::filesystem;
using detail::inside;
using detail::real_path;

namespace {
constexpr const char* kInvalidPath = "Invalid temp media path";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}



}  // namespace

std::string clean_temp_extension(std::string_view ext) {
  std::string out;
  int32_t i = 0, n = static_cast<int32_t>(ext.size());
  const auto* s = reinterpret_cast<const uint8_t*>(ext.data());
  while (i < n) {
    int32_t start = i;
    UChar32 cp;
    U8_NEXT(s, i, n, cp);
    // An ill-formed sequence decodes to a negative value and is dropped; U8_NEXT has already moved
    // i past it, so the loop still ends.
    if (cp < 0) continue;
    bool keep = u_hasBinaryProperty(cp, UCHAR_ALPHABETIC);
    if (!keep) {
      int8_t t = u_charType(cp);
      keep = t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
    }
    // The original bytes are copied, so case is kept: ".MP3" gives "MP3" and "../x" gives "x".
    if (keep) out.append(ext.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out.empty() ? std::string("mp4") : out;
}

json::Result<std::string> write_temp_media_file(const fs::path& agent_dir, std::string_view bytes,
                                                  std::string_view ext) {
  std::string cleaned = clean_temp_extension(ext);
  fs::path path;
  int fd = -1;
  // A random part besides the time: two writes within one clock tick, or two processes, never
  // share a file.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    path = agent_dir / ("media_" + std::to_string(base::unix_nanos_now()) + "_" + durable::random_hex() + "." + cleaned);
    // O_EXCL makes a name in use fail with EEXIST, which leads to another attempt under a new
    // name; other errors end the call at once.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return json::Error{durable::error_text(errno)};
  }
  if (fd < 0) return json::Error{durable::error_text(EEXIST)};
  if (int e = durable::write_all(fd, bytes)) {
    ::close(fd);
    ::unlink(path.c_str());
    return json::Error{durable::error_text(e)};
  }
  if (::close(fd) != 0) return json::Error{durable::error_text(errno)};
  return base::utf8_lossy(path.string());
}

std::string_view temp_media_content_type(std::string_view path) {
  if (ends_with(path, ".mp3")) return "audio/mpeg";
  if (ends_with(path, ".wav")) return "audio/wav";
  if (ends_with(path, ".png")) return "image/png";
  if (ends_with(path, ".jpg") || ends_with(path, ".jpeg")) return "image/jpeg";
  return "video/mp4";
}

json::Result<std::string> read_temp_media_json(const fs::path& agent_dir, std::string_view path) {
  if (has_nul(path)) return json::Error{kInvalidPath};
  fs::path p{std::string(path)};
  if (p.is_relative()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return json::Error{durable::error_text(ec.value())};
    p = cwd / p;
  }
  fs::path dir = agent_dir.lexically_normal();
  // The text check comes first, so a path outside the folder gets the fixed message whether or not
  // it exists.
  if (!inside(p.lexically_normal(), dir)) return json::Error{kInvalidPath};
  int err = 0;
  auto real = real_path(p, &err);
  if (!real) return json::Error{durable::error_text(err)};
  auto real_dir = real_path(dir, &err);
  if (!real_dir) return json::Error{durable::error_text(err)};
  // Links are resolved by now, so one inside the folder that leads out of it is refused here.
  if (!inside(*real, *real_dir) || *real == *real_dir) return json::Error{kInvalidPath};
  std::string bytes;
  if (int e = durable::read_file(*real, bytes)) return json::Error{durable::error_text(e)};
  std::string out;
  std::string_view type = temp_media_content_type(path);
  // Base64 makes 4 characters of each started group of 3 bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  // The 40 covers the 29 characters of JSON around the two values.
  out.reserve((bytes.size() + 2) / 3 * 4 + 40 + type.size());
  out += "{\"data\":\"";
  base64_append(out, bytes);
  out += "\",\"content_type\":\"";
  out += type;  // one of the table's texts: nothing to escape
  out += "\"}";
  return out;
}

std::size_t remove_old_temp_media(const fs::path& agent_dir, std::chrono::seconds max_age) {
  DIR* d = ::opendir(agent_dir.c_str());
  if (!d) return 0;
  const auto cutoff = static_cast<long long>(::time(nullptr)) - max_age.count();
  std::size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // A link is judged by its own time and unlinked itself, so its target stays.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    // A file exactly at the cutoff is kept: at time 1000 with a max_age of 60, one of 940 stays
    // and one of 939 goes.
    if (static_cast<long long>(st.st_mtim.tv_sec) >= cutoff) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace media_library
