// One process at a time runs a store's queue; a holder that has ended holds nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/process_mark.h"
#include "export-pipeline/render_queue_lock.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;

TEST(QueueRunLock, OneRunnerPerStoreUntilItEndsHoweverItEnds) {
  TempDir dir;
  const fs::path store = dir.path / "data" / "render-queue.json";
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    QueueRunAttempt a = take_queue_run_lock(store);
    char c = a.lock ? 'y' : 'n';
    (void)!::write(to_parent[1], &c, 1);
    (void)!::read(to_child[0], &c, 1);  // holds the lock until told, then is killed holding it
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  char taken = 0;
  ASSERT_EQ(::read(to_parent[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');

  QueueRunAttempt second = take_queue_run_lock(store);
  EXPECT_FALSE(second.lock);
  EXPECT_FALSE(second.error);
  const auto runner = base::read_mark(second.runner);
  ASSERT_TRUE(runner) << second.runner;
  EXPECT_EQ(runner->pid, child);
  EXPECT_NE(queue_run_elsewhere_text(second.runner).find("(process " + std::to_string(child) + ")"),
            std::string::npos);
  // Another store is another queue.
  EXPECT_TRUE(take_queue_run_lock(dir.path / "other" / "render-queue.json").lock);

  char go = 'g';
  ASSERT_EQ(::write(to_child[1], &go, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  QueueRunAttempt after = take_queue_run_lock(store);
  ASSERT_TRUE(after.lock);
  // Held while any copy lives: this process's own second attempt is refused too.
  EXPECT_FALSE(take_queue_run_lock(store).lock);
  after.lock.reset();
  EXPECT_TRUE(take_queue_run_lock(store).lock);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}
