#include "base/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

void throw_while_held(base::Guarded<int>& g, bool let_go_first) {
  try {
    auto lock = g.lock();
    *lock = 2;
    if (let_go_first) lock.native().unlock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
}

// A holder that lets the mutex go for a while (to publish, or to start a thread) and then fails
// has still left the value half changed: the lock takes the mutex back to mark it.
TEST(Guarded, AFailedHolderPoisonsWhetherOrNotItHeldTheMutexAtTheEnd) {
  for (bool let_go_first : {false, true}) {
    base::Guarded<int> g(1);
    EXPECT_FALSE(g.poisoned());
    throw_while_held(g, let_go_first);
    EXPECT_TRUE(g.poisoned()) << let_go_first;
    EXPECT_TRUE(g.lock().poisoned()) << let_go_first;
  }
}

TEST(Guarded, WithRunsNothingOncePoisonedAndPassesTheFailureOn) {
  base::Guarded<int> g(1);
  EXPECT_TRUE(g.with([](int& v) { v = 5; }));
  EXPECT_THROW(g.with([](int&) { throw std::logic_error("half done"); }), std::logic_error);
  bool ran = false;
  EXPECT_FALSE(g.with([&](int&) { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(Guarded, RestoreTrustsAFreshValueAgain) {
  base::Guarded<int> g(1);
  g.poison();
  {
    auto lock = g.lock();
    ASSERT_TRUE(lock.poisoned());
    lock.restore(7);
  }
  auto lock = g.lock();
  EXPECT_FALSE(lock.poisoned());
  EXPECT_EQ(*lock, 7);
}

}  // namespace
