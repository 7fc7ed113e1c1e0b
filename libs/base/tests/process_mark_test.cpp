#include "base/process_mark.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An ended writer and a later process that got its id both read as ended; the caller reads as
// running.
TEST(ProcessMark, TellsARunningProcessFromAnEndedOneAndFromOneReusingItsId) {
  const base::ProcessMark self = base::this_process();
  EXPECT_GT(self.start, 0u);
  EXPECT_TRUE(base::still_running(self));
  EXPECT_FALSE(base::still_running({self.pid, self.start + 1}));

  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  const auto child_start = base::process_start(child);
  ASSERT_TRUE(child_start.has_value());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(base::still_running({child, *child_start}));
}

TEST(ProcessMark, ReadsBackOnlyWhatItWrote) {
  const base::ProcessMark m{4242, 987654321};
  EXPECT_EQ(base::read_mark(base::mark_text(m)), m);
  for (const char* bad : {"", "4242", "4242 ", "x 1", "-3 5", "0 5", "4242 12a", "4242  12"})
    EXPECT_FALSE(base::read_mark(bad).has_value()) << bad;
  // The form in file names, which hold no spaces.
  EXPECT_EQ(base::mark_name(m), "4242-987654321");
  EXPECT_EQ(base::read_mark_name(base::mark_name(m)), m);
  for (const char* bad : {"4242 987654321", "4242-", "4242--5", "4242-5-6", "-4242-5", "0-5", "4242-5x"})
    EXPECT_FALSE(base::read_mark_name(bad).has_value()) << bad;
}

}  // namespace
