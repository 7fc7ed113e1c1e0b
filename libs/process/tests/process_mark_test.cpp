#include "process/process_mark.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An ended writer and a later process that got its id both read as ended; the caller reads as
// running.
TEST(ProcessMark, TellsARunningProcessFromAnEndedOneAndFromOneReusingItsId) {
  const process::ProcessMark self = process::this_process();
  EXPECT_GT(self.start, 0u);
  EXPECT_TRUE(process::still_running(self));
  EXPECT_FALSE(process::still_running({self.pid, self.start + 1}));

  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  const auto child_start = process::process_start(child);
  ASSERT_TRUE(child_start.has_value());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(process::still_running({child, *child_start}));
}

TEST(ProcessMark, ReadsBackOnlyWhatItWrote) {
  const process::ProcessMark m{4242, 987654321};
  EXPECT_EQ(process::read_mark(process::mark_text(m)), m);
  for (const char* bad : {"", "4242", "4242 ", "x 1", "-3 5", "0 5", "4242 12a", "4242  12"})
    EXPECT_FALSE(process::read_mark(bad).has_value()) << bad;
}

}  // namespace
