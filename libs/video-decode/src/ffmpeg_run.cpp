/*
 * Runs ffmpeg either from a single command string, split into words by shell-like quoting, or from
 * a ready argument list that can be cancelled. The string form hands back both output streams and
 * the exit code even when ffmpeg fails; the list form reduces the run to an optional failure text.
 * Splitting expands no variables, wildcards or pipes: they stay plain text in the arguments.
 */
#include "video-decode/ffmpeg_run.h"

#include <signal.h>

#include <chrono>

#include "base/text.h"
#include "json/write.h"
#include "video-decode/tool_location.h"
#include "video-decode/utf8.h"
#include "process/messages_run.h"
#include "process/process.h"

namespace video_decode {

// Quoted and bare pieces that touch join into one word: a'b c'd gives "ab cd". A # starts a
// comment only between words, so color=#ff0000 stays whole. An unclosed quote or a trailing
// backslash gives nullopt.
std::optional<std::vector<std::string>> split_command_words(std::string_view s) {
  std::vector<std::string> words;
  std::string cur;
  // Kept apart from cur being empty, so that "" in quotes still counts as an empty argument.
  bool in_word = false;
  std::size_t i = 0, n = s.size();
  auto end_word = [&] {
    if (in_word) words.push_back(std::move(cur));
    // A moved-from string has no specified content, so it is cleared before the next word.
    cur.clear();
    in_word = false;
  };
  while (i < n) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      end_word();
      ++i;
    } else if (c == '#' && !in_word) {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '\'') {
      std::size_t close = s.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      // Single quotes take everything literally, backslashes included.
      cur.append(s.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
    } else if (c == '"') {
      in_word = true;
      ++i;
      for (;;) {
        if (i >= n) return std::nullopt;
        char d = s[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\') {
          if (i + 1 >= n) return std::nullopt;
          char e = s[i + 1];
          // Inside double quotes a backslash escapes just these four characters. Before a newline
          // both vanish, and before anything else the backslash stays: "a\tb" keeps all four
          // characters.
          if (e == '"' || e == '$' || e == '\\' || e == '`') {
            cur.push_back(e);
          } else if (e != '\n') {
            cur.push_back('\\');
            cur.push_back(e);
          }
          i += 2;
          continue;
        }
        cur.push_back(d);
        ++i;
      }
    } else if (c == '\\') {
      if (i + 1 >= n) return std::nullopt;
      if (s[i + 1] != '\n') {
        cur.push_back(s[i + 1]);
        in_word = true;
      }
      i += 2;
    } else {
      cur.push_back(c);
      in_word = true;
      ++i;
    }
  }
  end_word();
  return words;
}

std::string ffmpeg_command_result_json(const FfmpegCommandResult& r) {
  std::string out;
  {
    json::Writer w(out);
    w.open_object();
    w.key("success").boolean(r.success);
    w.key("stdout").str(r.stdout_text);
    w.key("stderr").str(r.stderr_text);
    w.key("exit_code").i64(r.exit_code);
    w.close_object();
  }
  return out;
}

// An error means the command was refused or could not be run. An ffmpeg that ran and failed is
// still a result, with success false and its messages in stderr_text.
json::Result<FfmpegCommandResult> execute_ffmpeg(std::string_view command,
                                                   const std::optional<std::string>& working_dir) {
  std::string_view text = base::trim_white_space(command);
  if (text.empty()) return json::Error{"FFmpeg command is empty"};
  if (text.substr(0, 6) != "ffmpeg") return json::Error{"Only ffmpeg commands are supported"};
  auto words = split_command_words(text);
  if (!words) return json::Error{"Failed to parse ffmpeg command (unbalanced quotes?)"};
  if (words->empty()) return json::Error{"FFmpeg command is empty"};
  process::SpawnOptions o;
  o.program = resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  // The command's own first word is dropped, and the program resolved above runs in its place.
  o.args.assign(words->begin() + 1, words->end());
  if (working_dir && !working_dir->empty()) o.cwd = *working_dir;
  // ffmpeg's overwrite question can get no answer from here, so a command needs -y to replace an
  // existing file.
  o.in = process::Stdio::Null;
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  o.die_with_parent = true;  // waited for on this thread
  int err = 0;
  auto run = process::run_captured(std::move(o), err);
  if (!run) return json::Error{"Failed to run ffmpeg: " + process::os_error_text(err)};
  FfmpegCommandResult r;
  r.success = run->status.success();
  // Output may hold arbitrary bytes, such as file names, while the JSON made from this result
  // needs valid text.
  r.stdout_text = utf8_lossy(run->out);
  r.stderr_text = utf8_lossy(run->err);
  r.exit_code = run->status.code_or_minus_one();
  return r;
}

// Returns nothing on success and otherwise the reason. Unlike ffmpeg_progress_failure, it reports
// a cancel too, as the exact text "cancelled".
std::optional<std::string> run_ffmpeg_command(const std::vector<std::string>& args,
                                              const std::atomic<bool>& cancel) {
  process::SpawnOptions o;
  o.program = resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  o.args = args;
  o.die_with_parent = true;  // waited for on this thread
  // Never the terminal (the run's standard input is the null device): ffmpeg reads keys from
  // it, and "q" ends a run early.
  using End = process::MessagesRun::End;
  // The limit is the largest size_t, so the messages are in effect kept whole, and polling every
  // 100 ms lets a cancel be noticed while ffmpeg is silent.
  auto run = process::run_reading_messages(std::move(o), {.cancel = &cancel,
                                                          .poll = std::chrono::milliseconds(100),
                                                          .limit = static_cast<std::size_t>(-1),
                                                          .keep_tail = false});
  // The exit status is read only once the three ends without a usable one are ruled out.
  if (run.end == End::NotStarted) return "failed to run ffmpeg: " + process::os_error_text(run.error);
  if (run.end == End::Cancelled) return std::string("cancelled");
  if (run.end == End::WaitFailed) return "ffmpeg wait failed: " + process::os_error_text(run.error);
  if (run.status.success()) return std::nullopt;
  const std::string& bytes = run.messages;
  std::string_view text = valid_utf8(bytes) ? std::string_view(bytes) : std::string_view();
  return "ffmpeg failed (" + process::exit_status_text(run.status) + "): " + std::string(base::trim_white_space(text));
}

}  // namespace video_decode
