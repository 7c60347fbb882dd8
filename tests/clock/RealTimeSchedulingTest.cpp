// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "clock/MonotonicClock.h"
#include "clock/RealTimeScheduling.h"

namespace torvane {
namespace {

int PolicyOfThisThread() {
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  return policy;
}

// Whether the system grants it or not, the thread ends where it began.
TEST(RealTime, GrantedOrNotTheThreadGoesBackToItsScheduling) {
  std::thread([] {
    const int before = PolicyOfThisThread();
    const RealTimeGrant grant = EnterRealTime();
    if (grant.fifo) {
      EXPECT_EQ(PolicyOfThisThread(), SCHED_FIFO);
      EXPECT_EQ(grant.priority, sched_get_priority_min(SCHED_FIFO)) << "the lowest, not more";
      EXPECT_EQ(DescribeGrant(grant).rfind("SCHED_FIFO 1", 0), 0u);
    } else {
      EXPECT_EQ(PolicyOfThisThread(), before);
      EXPECT_EQ(DescribeGrant(grant), "normal");
    }
    LeaveRealTime(grant);
    EXPECT_EQ(PolicyOfThisThread(), before);
  }).join();
}

TEST(RealTime, ClockAsksOnlyWhenToldTo) {
  std::thread([] {
    MonotonicClock normal(false);
    normal.JobStarted();
    EXPECT_FALSE(normal.ThreadGrant().fifo);
    EXPECT_EQ(PolicyOfThisThread(), SCHED_OTHER);
    EXPECT_GE(normal.ThreadSleepMarginNs(), 15'000);
    normal.JobEnded();
  }).join();
}

// A few short waits on the real clock (well under a tenth of a second with
// the margin's calibration): each lasts at least what was asked.
TEST(MonotonicClockWaits, AtLeastWhatWasAsked) {
  MonotonicClock clock;
  std::thread([&clock] {
    clock.JobStarted();
    for (std::int64_t ns : {std::int64_t{0}, std::int64_t{8'381}, std::int64_t{33'520},
                            std::int64_t{83'810}, std::int64_t{1'000'000}}) {
      const std::int64_t start = clock.NowNs();
      clock.WaitNs(ns);
      EXPECT_GE(clock.NowNs() - start, ns);
    }
    clock.JobEnded();
    EXPECT_FALSE(clock.ThreadGrant().fifo) << "dropped back at the end";
  }).join();
}

}  // namespace
}  // namespace torvane
