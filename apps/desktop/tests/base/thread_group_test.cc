#include "apps/desktop/app/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace zenta::app {
namespace {

using namespace std::chrono_literals;

// The owner's end must not wait out its threads' sleeps (a started mark
// sleeps 30 s, the watcher for ever); a broken cut leaves this test hanging.
TEST(ThreadGroup, EndCutsWaitsShort) {
  std::atomic<int> cut{0};
  {
    ThreadGroup g;
    for (int i = 0; i < 2; i++)
      ASSERT_TRUE(g.start([&] {
        if (!g.wait_for(1h)) cut++;
      }));
  }
  EXPECT_EQ(cut, 2);
}

// Waiting for the threads is not ending: their waits run out as set.
TEST(ThreadGroup, JoinLetsWaitsRunOut) {
  ThreadGroup g;
  std::atomic<bool> ran_out{false};
  ASSERT_TRUE(g.start([&] { ran_out = g.wait_for(1ms); }));
  g.join_all();
  EXPECT_TRUE(ran_out);
}

}  // namespace
}  // namespace zenta::app
