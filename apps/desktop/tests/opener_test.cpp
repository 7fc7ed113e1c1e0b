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
  const fs::path go = home.root / "go", ended = home.root / "ended";
  // Records its process id, session, standard output and argument, then stays until the test
  // lets it go (a minute at most), as a browser in the foreground would.
  shell_test::write(handler, "#!/bin/sh\necho \"$$ $(ps -o sid= -p $$ | tr -d ' ') $(readlink /proc/$$/fd/1) $1\" > " +
                                 seen.string() + ".tmp && mv " + seen.string() + ".tmp " + seen.string() +
                                 "\nn=0\nwhile [ ! -e '" + go.string() + "' ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done" +
                                 "\n: > '" + ended.string() + "'\n");
  fs::permissions(handler, fs::perms::owner_all);
  desktop::OpenerPlugin opener;
  opener.set_program(handler.string());
  EXPECT_EQ(opener.open_url("https://example.invalid/a?b=c"), std::nullopt);
  // The handler cannot end before it is let go: an opener that waited for it answers only after.
  EXPECT_FALSE(fs::exists(ended)) << "the opener waited";
  for (int i = 0; i < 3000 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string line = shell_test::read(seen);
  int pid = 0, sid = 0;
  char out[256] = {0}, url[256] = {0};
  ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %255s %255s", &pid, &sid, out, url), 4) << line;
  EXPECT_EQ(pid, sid) << "the handler leads a session of its own";
  EXPECT_STREQ(out, "/dev/null");
  EXPECT_STREQ(url, "https://example.invalid/a?b=c");
  // Once it ends it is reaped: its process entry goes away.
  shell_test::write(go, "");
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the handler was not reaped";
}

TEST(Opener, AMissingHandlerIsAnError) {
  desktop::OpenerPlugin opener;
  opener.set_program("/nonexistent/opener");
  EXPECT_NE(opener.open_url("https://example.invalid/"), std::nullopt);
}
