// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// What a thread was given for its timed work, and what to put back after it.
struct RealTimeGrant {
  bool fifo = false;  // SCHED_FIFO at `priority`
  int priority = 0;
  bool memoryLocked = false;
  bool alreadyRealTime = false;  // the thread came real-time and is left so
  int previousPolicy = 0;
  int previousPriority = 0;
};

// Moves the calling thread to SCHED_FIFO at the lowest real-time priority and
// locks the process's memory, where the system permits it (root,
// CAP_SYS_NICE, an RLIMIT_RTPRIO above 0). Where it does not, nothing changes
// and nothing is said: the waits stay right, only less steady under load.
RealTimeGrant EnterRealTime();
// Gives back what EnterRealTime got, on the same thread.
void LeaveRealTime(const RealTimeGrant& grant);

// "SCHED_FIFO 1, memory locked", "SCHED_FIFO 1", "real-time already" or
// "normal".
std::string DescribeGrant(const RealTimeGrant& grant);

}  // namespace torvane
