#pragma once
// The programs tests run: whether one is installed, found on PATH as a child process would find
// it, and running one that makes a test's fixture. A fixture that cannot be made fails its test,
// naming the tool and what it said: it is never a skip, which would read as a pass.

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/process.h"

namespace test_support {

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  return path && process::find_program(program, path).has_value();
}

// The tests that encode for real and read the result back need both.
inline bool have_ffmpeg() { return on_path("ffmpeg") && on_path("ffprobe"); }

// The message of a test that cannot run without a program scripts/setup installs.
inline std::string not_installed(const std::string& program) {
  return program + " is not on PATH (scripts/setup installs it)";
}

// The words of a fixture's argument text as a POSIX shell splits them, and no more: on blanks,
// with '…' kept as it is, "…" kept but for \ before \ " $ `, and \ outside quotes taking the next
// character as it is. No variables, globs or redirections: the text is never handed to a shell,
// and a path is passed as a word of its own, never written into the text.
inline std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word)), word.clear(), in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const auto end = text.find('\'', i + 1);
      word.append(text.substr(i + 1, end - i - 1));
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && std::string_view("\\\"$`").find(text[i + 1]) != std::string_view::npos) ++i;
        word += text[i];
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// What running a fixture's tool came to: made, or why not, naming the tool; `out` is what it
// wrote on its standard output.
struct Made {
  std::string why;  // empty when made
  std::string out;
  explicit operator bool() const { return why.empty(); }
};

// Runs `program` with `args` to its end, its standard output kept, and its standard error for
// the message.
inline Made run_fixture_tool(const std::string& program, std::vector<std::string> args) {
  if (!on_path(program)) return {not_installed(program), {}};
  process::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  int error = 0;
  auto run = process::run_captured(std::move(o), error);
  if (!run) return {program + " could not be started: " + process::os_error_text(error), {}};
  if (!run->status.success())
    return {program + " could not make the fixture (" + process::exit_status_text(run->status) +
                "): " + run->err.substr(0, 2000),
            {}};
  return {{}, std::move(run->out)};
}

// ffmpeg quiet, never asking, overwriting: `args` are its inputs, filters and output.
inline Made ffmpeg_fixture(std::vector<std::string> args) {
  args.insert(args.begin(), {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  return run_fixture_tool("ffmpeg", std::move(args));
}

// One picture of an ffmpeg lavfi source ("color=c=red:s=64x36") in `file`, its kind by its name.
inline Made lavfi_picture(const std::string& source, const std::string& file) {
  return ffmpeg_fixture({"-f", "lavfi", "-i", source, "-frames:v", "1", file});
}

// What ffprobe says of a file, quiet: `args` are its options and the file.
inline Made ffprobe_output(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error"});
  return run_fixture_tool("ffprobe", std::move(args));
}

}  // namespace test_support
