#include <gtest/gtest.h>

#include "apps/desktop/app/locked.h"

namespace zenta::app {
namespace {

#ifndef NDEBUG
// Debug builds stop at the first lock taken against the order, so a possible
// deadlock shows on any run that takes the two, not only on one that hangs.
TEST(LockedDeathTest, LocksTakenAgainstTheOrderAbort) {
  Locked<int> state(0, LockRank::state);
  Locked<int> bus(0, LockRank::bus);
  Locked<int> other;
  {
    auto s = state.lock();
    auto b = bus.lock();
  }
  { auto o = other.lock(); }
  EXPECT_DEATH({ auto b = bus.lock(); auto again = state.lock(); }, "lock order broken");
  EXPECT_DEATH({ auto o = other.lock(); auto b = bus.lock(); }, "lock order broken");
}
#endif

}  // namespace
}  // namespace zenta::app
