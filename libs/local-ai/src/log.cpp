/*
 * Writes log lines through two replaceable sinks, one for output and one for errors; the standard
 * pair shares one mutex, so lines from different threads do not mix.
 */
#include "local-ai/log.h"

#include <iostream>
#include <mutex>

namespace local_ai {
namespace {
std::mutex& stream_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

Log Log::standard() {
  return Log{[](std::string_view t) {
               std::lock_guard<std::mutex> hold(stream_mutex());
               std::cout.write(t.data(), static_cast<std::streamsize>(t.size()));
               std::cout.flush();
             },
             [](std::string_view t) {
               std::lock_guard<std::mutex> hold(stream_mutex());
               std::cerr.write(t.data(), static_cast<std::streamsize>(t.size()));
               std::cerr.flush();
             }};
}

void Log::line_out(std::string_view line) const {
  std::string t(line);
  // The newline is joined on first, so a line reaches its sink in one call.
  t += '\n';
  if (out) out(t);
}
void Log::line_err(std::string_view line) const {
  std::string t(line);
  t += '\n';
  if (err) err(t);
}

}  // namespace local_ai
