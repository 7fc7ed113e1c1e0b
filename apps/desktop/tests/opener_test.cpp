// The URL opener must not block sign-in on a handler that runs the browser in the foreground:
// it answers at once, the handler runs in its own session with its standard streams on the null
// device, and it is reaped when it ends (no zombie left behind).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "desktop/platform.h"
#include "shell_test_support.h"

namespace fs = std::filesystem;

TEST(Opener, StartsTheHandlerDetachedAndReapsIt) {
  shell_test::TempHome home;
  fs::path seen = home.root / "seen", handler = home.root / "handler.sh";
  // Records its process id, session, standard output and argument, then stays for a while, as a
  // browser in the foreground would.
  shell_test::write(handler, "#!/bin/sh\necho \"$$ $(ps -o sid= -p $$ | tr -d ' ') $(readlink /proc/$$/fd/1) $1\" > " +
                                 seen.string() + ".tmp && mv " + seen.string() + ".tmp " + seen.string() +
                                 "\nsleep 1\n");
  fs::permissions(handler, fs::perms::owner_all);
  desktop::OpenerPlugin opener;
  opener.set_program(handler.string());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(opener.open_url("https://example.invalid/a?b=c"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << "the opener waited";
  for (int i = 0; i < 100 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string line = shell_test::read(seen);
  int pid = 0, sid = 0;
  char out[256] = {0}, url[256] = {0};
  ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %255s %255s", &pid, &sid, out, url), 4) << line;
  EXPECT_EQ(pid, sid) << "the handler leads a session of its own";
  EXPECT_STREQ(out, "/dev/null");
  EXPECT_STREQ(url, "https://example.invalid/a?b=c");
  // Once it ends it is reaped: its process entry goes away.
  bool gone = false;
  for (int i = 0; i < 150 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the handler was not reaped";
}

TEST(Opener, AMissingHandlerIsAnError) {
  desktop::OpenerPlugin opener;
  opener.set_program("/nonexistent/opener");
  EXPECT_NE(opener.open_url("https://example.invalid/"), std::nullopt);
}
