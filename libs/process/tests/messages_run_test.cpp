/*
 * Runs real shell scripts through run_reading_messages and checks how each run ended and the
 * standard error text it returns. The runs cover plain exits, a cancel flag raised from another
 * thread or from the line callback, a program that cannot start, a limit on the kept text, and
 * output handed over line by line. Scripts meant to be cancelled sleep for 30 seconds, so
 * returning within 10 shows that the cancel ended them.
 */
#include "process/messages_run.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using process::MessagesRun;
using process::MessagesRunOptions;
using End = MessagesRun::End;

using process_test::sh;

// Watched or not, a run ends the same way, with its messages; standard input is the null device.
TEST(MessagesRun, EndsAndMessagesWithAndWithoutACancelFlag) {
  struct Case {
    const char* script;
    bool success;
    int code;
    std::string messages;
  };
  const Case cases[] = {
      {"echo quiet; exit 0", true, 0, ""},
      {"echo one >&2; echo two >&2; exit 3", false, 3, "one\ntwo\n"},
      {"read line || echo 'no input' >&2; exit 0", true, 0, "no input\n"},
      // More than a pipe holds: the child never stalls on its messages.
      {"head -c 200000 /dev/zero | tr '\\0' x >&2", true, 0, std::string(200000, 'x')},
  };
  for (bool watched : {false, true}) {
    // Stays false throughout, so the watched pass shows that having a flag to poll changes nothing
    // in the result.
    std::atomic<bool> cancel{false};
    for (const auto& c : cases) {
      // The limit is the largest size_t, so the 200,000-byte case comes back uncut.
      auto run = process::run_reading_messages(
          sh(c.script), {.cancel = watched ? &cancel : nullptr,
                         .poll = std::chrono::milliseconds(10),
                         .limit = static_cast<std::size_t>(-1),
                         .keep_tail = false});
      EXPECT_EQ(run.end, End::Exited) << c.script;
      EXPECT_EQ(run.status.success(), c.success) << c.script;
      EXPECT_EQ(run.status.code_or_minus_one(), c.code) << c.script;
      EXPECT_EQ(run.messages, c.messages) << c.script << " watched " << watched;
    }
  }
}

TEST(MessagesRun, KeepsTheTailWithinTheLimit) {
  // The script writes 20 bytes; with a limit of 9 and keep_tail the first 11, "first line" and its
  // newline, are dropped.
  auto run = process::run_reading_messages(
      sh("printf 'first line\\nlast line' >&2; exit 1"),
      {.cancel = nullptr, .poll = std::chrono::milliseconds(10), .limit = 9, .keep_tail = true});
  EXPECT_EQ(run.end, End::Exited);
  EXPECT_EQ(run.messages, "last line");
}

TEST(MessagesRun, ACancelledRunIsKilledAndSaysSo) {
  std::atomic<bool> cancel{false};
  std::thread raise([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  auto started = std::chrono::steady_clock::now();
  // exec replaces the shell with sleep, leaving one process to kill; a separate sleep could
  // outlive the shell and hold the standard error pipe open.
  auto run = process::run_reading_messages(
      sh("echo begun >&2; exec sleep 30"),
      {.cancel = &cancel, .poll = std::chrono::milliseconds(10), .limit = static_cast<std::size_t>(-1),
       .keep_tail = false});
  // Needed before the test returns: destroying a thread that is still joinable terminates the
  // program.
  raise.join();
  EXPECT_EQ(run.end, End::Cancelled);
  EXPECT_EQ(run.messages, "begun\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(MessagesRun, AProgramThatIsNotThereDoesNotStart) {
  process::SpawnOptions o;
  o.program = "/nonexistent/program";
  auto run = process::run_reading_messages(o);
  EXPECT_EQ(run.end, End::NotStarted);
  EXPECT_EQ(run.error, ENOENT);
}

// Its output read line by line: every line as it comes, the last one without a newline too, the
// messages kept as ever; a cancel is seen while the child is quiet.
TEST(MessagesRun, OutputLinesReachTheCallerAndACancelStopsTheReading) {
  std::vector<std::string> seen;
  MessagesRunOptions how;
  how.on_started = [&] { seen.push_back("<started>"); };
  how.on_output_line = [&](std::string_view line) { seen.emplace_back(line); };
  // Only the newline ends a line and is stripped: the empty line is reported, the carriage return
  // stays in "b\r", and the unended "c" still arrives.
  auto run = process::run_reading_messages(sh("printf 'a\\n\\nb\\r\\nc'; echo oops >&2; exit 2"), how);
  EXPECT_EQ(run.end, End::Exited);
  EXPECT_EQ(run.status.code_or_minus_one(), 2);
  EXPECT_EQ(run.messages, "oops\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"<started>", "a", "", "b\r", "c"}));

  std::atomic<bool> cancel{false};
  seen.clear();
  // The options still hold on_started from the first run, so "<started>" is recorded again after
  // the clear.
  how.cancel = &cancel;
  how.poll = std::chrono::milliseconds(10);
  how.on_output_line = [&](std::string_view line) {
    seen.emplace_back(line);
    cancel = true;
  };
  const auto started = std::chrono::steady_clock::now();
  run = process::run_reading_messages(sh("echo first; echo said >&2; exec sleep 30"), how);
  EXPECT_EQ(run.end, End::Cancelled);
  EXPECT_EQ(run.messages, "said\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"<started>", "first"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

}

}  // namespace
