#include "export-pipeline/export_error.h"

#include <cstdint>
#include <vector>

namespace export_pipeline {

std::string ExportError::text() const {
  switch (kind) {
    case ExportErrorKind::SceneNotFound: return "scene not found: " + message;
    case ExportErrorKind::InvalidFrameRate: return "invalid frame rate";
    case ExportErrorKind::Io: return "io error: " + message;
    case ExportErrorKind::Ffmpeg: return "ffmpeg error: " + message;
    case ExportErrorKind::FrameSizeMismatch:
      return "frame size mismatch: expected " + std::to_string(expected) + " bytes, got " + std::to_string(actual);
    case ExportErrorKind::Cancelled: return "export cancelled";
    case ExportErrorKind::AudioFileNotFound: return "audio file not found: " + message;
    case ExportErrorKind::UnsupportedConfig: return "unsupported export configuration: " + message;
    case ExportErrorKind::RenderFailed:
      if (stopped)
        return "render stopped at frame " + std::to_string(expected) + " of " + std::to_string(actual) + ": " + message;
      return "render failed for " + std::to_string(expected) + " of " + std::to_string(actual) +
             " frames: " + message;
  }
  return message;
}

namespace {
// The White_Space code points.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
// Decodes the character starting at i (valid UTF-8 assumed; a stray byte counts as itself).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) {
    len = 1;
    return b;
  }
  if (len == 1) return b;
  char32_t c = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}
}  // namespace

std::string trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 1;
    if (!is_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 1;
    if (!is_space(decode_at(s, start, len)) || start + len != end) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

namespace {
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// What ffmpeg says of its streams and of how much it wrote, as against what went wrong: the
// descriptions are indented under their headers, and the repeat count and the closing sizes
// follow an error without saying anything of their own.
bool describes_the_run(std::string_view raw, std::string_view line) {
  if (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) return true;
  for (std::string_view p : {"Input #", "Output #", "Stream mapping:", "Press [q]", "Last message repeated "})
    if (starts_with(line, p)) return true;
  return starts_with(line, "video:") && line.find(" audio:") != std::string_view::npos;
}
}  // namespace

std::string ffmpeg_message_tail(std::string_view messages, std::size_t max_lines) {
  std::vector<std::string> lines, said;
  std::size_t start = 0;
  while (start <= messages.size()) {
    std::size_t end = messages.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = messages.size();
    const std::string_view raw = messages.substr(start, end - start);
    std::string line = trim_unicode_space(raw);
    // Progress lines ("frame= …", "size= …") say how far it came, not what went wrong.
    const bool progress = line.rfind("frame=", 0) == 0 || line.rfind("size=", 0) == 0;
    if (!line.empty() && !progress) {
      if (!describes_the_run(raw, line)) said.push_back(line);
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  // The descriptions stand in only when nothing else was said.
  if (!said.empty()) lines = std::move(said);
  // ffmpeg's closing summary says only that something failed; the cause stands above it.
  auto generic = [](const std::string& l) { return l == "Conversion failed!" || l == "Exiting normally, received signal 15."; };
  std::size_t last = lines.size();
  while (last > 0 && generic(lines[last - 1]) && last > 1) --last;
  std::size_t first = last > max_lines ? last - max_lines : 0;
  std::string out;
  for (std::size_t i = first; i < last; ++i) out += (out.empty() ? "" : "\n") + lines[i];
  return out;
}

bool ffmpeg_left_the_file_unfinished(std::string_view messages) {
  return messages.find("Error writing trailer of ") != std::string_view::npos ||
         messages.find("Error closing file ") != std::string_view::npos;
}

ExportError attach_ffmpeg_stderr(ExportError error, std::string_view messages) {
  if (error.kind != ExportErrorKind::Io && error.kind != ExportErrorKind::Ffmpeg) return error;
  std::string tail = ffmpeg_message_tail(messages);
  if (tail.empty()) return error;
  // A dead encoder makes the frame writer fail with "Broken pipe"; ffmpeg's own words say why.
  return ExportError::ffmpeg(tail + "\n(" + error.message + ")");
}

}  // namespace export_pipeline
