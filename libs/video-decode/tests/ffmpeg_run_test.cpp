// The two ffmpeg runners against real ffmpeg and small fake tools.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "video-decode/ffmpeg_run.h"
#include "media_test_support.h"

using namespace video_decode;
using namespace media_test;
using Clock = std::chrono::steady_clock;

TEST(ExecuteFfmpeg, RunsTheResolvedFfmpegWithTheWords) {
  // The blanks around the command and the trailing newline only separate words, so the first word
  // is still a plain "ffmpeg".
  auto r = execute_ffmpeg("  ffmpeg -version \n", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_TRUE(starts_with(r->stdout_text, "ffmpeg version")) << r->stdout_text;
  // ffmpeg alone: its non-zero exit is an answer, not an error.
  r = execute_ffmpeg("ffmpeg", std::nullopt);
  ASSERT_TRUE(r);
  // The result holds a value although the run failed: callers must read success or exit_code,
  // since an error is kept for commands that are refused or cannot be started.
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->exit_code, 1);
  EXPECT_FALSE(r->stderr_text.empty());
}

TEST(ExecuteFfmpeg, CommandErrors) {
  // The first word has to match exactly, so another case or a full path is refused. Blank text has
  // no words and gets the same error as empty text. A lone backslash at the end counts as
  // unbalanced, like an open quote.
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {"", "FFmpeg command is empty"},
      {" \t\n ", "FFmpeg command is empty"},
      {"ffprobe -version", "Only ffmpeg commands are supported"},
      {"FFMPEG -version", "Only ffmpeg commands are supported"},
      {"/usr/bin/ffmpeg -version", "Only ffmpeg commands are supported"},
      {"ffmpeg -i \"open", "Failed to parse ffmpeg command (unbalanced quotes?)"},
      {"ffmpeg -i x\\", "Failed to parse ffmpeg command (unbalanced quotes?)"},
  };
  for (const auto& c : cases) {
    auto r = execute_ffmpeg(c.command, std::nullopt);
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.error(), c.error) << c.command;
  }
}

TEST(ExecuteFfmpeg, WordsDirectoryInputAndOutputsThroughAFake) {
  ScratchDir dir;
  // The fake shows each argument in brackets, then its directory, then its standard input, so one
  // string checks all three. The 100000 bytes on standard error are more than a usual pipe holds,
  // so a runner that did not drain it while the child runs would hang here.
  fs::path fake = fake_tool(dir, "ffmpeg",
                            "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; pwd; cat; echo eof;"
                            " printf 'bad \\377\\n' >&2; head -c 100000 /dev/zero | tr '\\0' e >&2; exit 3");
  EnvVar e("FFMPEG_PATH", fake.string());
  // No shell sees these words: $HOME is not expanded, and > with log.txt reaches the tool as two
  // plain arguments.
  auto r = execute_ffmpeg("ffmpeg-static -i 'my clip.mp4' $HOME > log.txt", dir.path().string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->exit_code, 3);
  // "eof" straight after the directory shows that cat found standard input empty.
  EXPECT_EQ(r->stdout_text, "[-i][my clip.mp4][$HOME][>][log.txt]\n" + dir.path().string() + "\neof\n");
  // The byte 0xFF is not valid UTF-8 and comes back as U+FFFD, the three bytes EF BF BD; the text
  // around it is kept.
  EXPECT_EQ(r->stderr_text, "bad \xEF\xBF\xBD\n" + std::string(100000, 'e'));
  // An empty directory is the program's own.
  r = execute_ffmpeg("ffmpeg", std::string());
  ASSERT_TRUE(r);
  EXPECT_NE(r->stdout_text.find(fs::current_path().string() + "\n"), std::string::npos);
  // A missing directory is a start failure.
  r = execute_ffmpeg("ffmpeg -version", (dir / "missing").string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "Failed to run ffmpeg: No such file or directory")) << r.error();
  fs::path killer = fake_tool(dir, "ffmpeg-kill", "kill -9 $$");
  EnvVar k("FFMPEG_PATH", killer.string());
  r = execute_ffmpeg("ffmpeg", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->success);
  // A child ended by a signal has no exit code, so -1 stands in for it, and the run still counts
  // as an answer.
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_EQ(ffmpeg_command_result_json({true, "o\"", "e", 0}),
            R"({"success":true,"stdout":"o\"","stderr":"e","exit_code":0})");
}

TEST(RunFfmpegCommand, OutcomesAndTexts) {
  // The flag stays false through this whole test, so each outcome below comes from the run itself.
  std::atomic<bool> cancel{false};
  EXPECT_EQ(run_ffmpeg_command({"-hide_banner", "-f", "lavfi", "-i", "sine=d=0.1", "-f", "null", "-"}, cancel),
            std::nullopt);
  // Without -hide_banner, ffmpeg's version text would come first on standard error, and the prefix
  // checked below would not match.
  auto err = run_ffmpeg_command({"-hide_banner", "-i", "/nonexistent/input.wav", "-f", "null", "-"}, cancel);
  ASSERT_TRUE(err);
  EXPECT_TRUE(starts_with(*err, "ffmpeg failed (exit status: 1): /nonexistent/input.wav: No such file")) << *err;

  ScratchDir dir;
  // Standard output never shows; standard input is the null device; a flood of error output
  // does not stall the child and is all in the message.
  fs::path fake = fake_tool(dir, "ffmpeg",
                            "echo SECRET; cat; head -c 100000 /dev/zero | tr '\\0' e >&2; echo ' done ' >&2; exit 2");
  {
    EnvVar e("FFMPEG_PATH", fake.string());
    err = run_ffmpeg_command({}, cancel);
    ASSERT_TRUE(err);
    // The message is trimmed only at its ends: the space before "done" stays because it follows
    // the flood on the same line, while the space and newline after it go.
    EXPECT_EQ(*err, "ffmpeg failed (exit status: 2): " + std::string(100000, 'e') + " done");
  }
  fs::path bad_text = fake_tool(dir, "ffmpeg-bad", "printf '\\377' >&2; kill -9 $$");
  {
    EnvVar e("FFMPEG_PATH", bad_text.string());
    // Error output that is not UTF-8 is dropped whole here, whereas execute_ffmpeg replaces just
    // the bad byte.
    EXPECT_EQ(run_ffmpeg_command({}, cancel), "ffmpeg failed (signal: 9 (SIGKILL)): ");
  }
  {
    EnvVar e("FFMPEG_PATH", nullptr);
    // PATH names only a folder that does not exist, so a lookup by plain name finds nothing and
    // the start itself fails.
    EnvVar p("PATH", dir.path().string() + "/none");
    err = run_ffmpeg_command({"-version"}, cancel);
    ASSERT_TRUE(err);
    EXPECT_TRUE(starts_with(*err, "failed to run ffmpeg: No such file or directory")) << *err;
  }
}

TEST(RunFfmpegCommand, CancelEndsTheRunAndLeavesNoProcess) {
  ScratchDir dir;
  // The wrapper logs a line for each start, beginning with the process id, which the last loop
  // needs to look for survivors.
  EnvVar e("FFMPEG_PATH", logging_tool(dir, "ffmpeg", "ffmpeg").string());
  std::vector<std::string> slow = {"-hide_banner", "-re", "-f", "lavfi", "-i", "sine=d=60", "-f", "null", "-"};
  // Each bound is far below the 60 s the run takes at its own pace, far above what a cancel
  // takes even on two loaded cores: only a cancel that is not seen fails it.
  std::atomic<bool> cancel{true};
  auto start = Clock::now();
  EXPECT_EQ(run_ffmpeg_command(slow, cancel), "cancelled");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

  // The flag has to be lowered again, or the second run would only repeat the case of a cancel
  // raised before the call.
  cancel = false;
  std::thread t([&] {
    // The delay lets the child get going first, so this cancel arrives in the middle of a run.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  start = Clock::now();
  EXPECT_EQ(run_ffmpeg_command(slow, cancel), "cancelled");
  auto took = Clock::now() - start;
  t.join();
  EXPECT_LT(took, std::chrono::seconds(30));
  // std::stoi stops at the first character that is not a digit, so it takes the id and ignores the
  // rest of the line.
  for (const auto& line : lines_of(dir / "ffmpeg.log")) EXPECT_TRUE(process_gone(std::stoi(line))) << line;
}
