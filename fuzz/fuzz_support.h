#pragma once
// What every fuzz target shares. A broken property ends the run with abort(), which libFuzzer
// and the corpus replay both report with the input that caused it.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] inline void broken(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "fuzz property broken: %s\n  first:  %.*s\n  second: %.*s\n", what,
               static_cast<int>(a.size() > 4000 ? 4000 : a.size()), a.empty() ? "" : a.data(),
               static_cast<int>(b.size() > 4000 ? 4000 : b.size()), b.empty() ? "" : b.data());
  std::abort();
}

// How many times slower than an ordinary build one run of this build is: the fuzzing build hooks
// every comparison and counts every branch, and the address sanitizer checks every access. Time
// bounds meant for the ordinary build are scaled by it.
#if defined(VORNELO_FUZZING_BUILD)
inline constexpr int kSlowdown = 8;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

inline void expect_same(const char* what, std::string_view a, std::string_view b) {
  if (a != b) broken(what, a, b);
}

// For targets that read files: the input written to one scratch file of the run (made on first
// use from the mkstemp template, such as "/tmp/fuzz-image-XXXXXX"), whose path is returned.
inline const std::string& as_scratch_file(const char* name_template, const std::uint8_t* data, std::size_t size) {
  static const std::string path = [name_template] {
    std::string name = name_template;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) broken("cannot create the scratch file");
    ::close(fd);
    return name;
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    broken("cannot write the scratch file");
  }
  return path;
}

}  // namespace fuzz
