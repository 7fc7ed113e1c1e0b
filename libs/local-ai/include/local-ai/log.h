#pragma once
// Where the local services' lines go: the program's standard output and standard error (as the
// streams std::cout and std::cerr are at the time), or a test's capture. Each call writes whole
// lines at once, so lines of different threads never interleave within a line.

#include <functional>
#include <string>
#include <string_view>

namespace local_ai {

struct Log {
  std::function<void(std::string_view)> out;  // text holding whole lines, each ending in "\n"
  std::function<void(std::string_view)> err;
  static Log standard();
  void line_out(std::string_view line) const;  // adds the "\n"
  void line_err(std::string_view line) const;
};

}  // namespace local_ai
