// SPDX-License-Identifier: GPL-2.0-or-later
#include "clock/RealTimeScheduling.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <mutex>

namespace torvane {
namespace {

// Memory locking is per process, the scheduling per thread: the lock is held
// while any thread holds a grant.
std::mutex lockMutex;
int lockHolders = 0;

bool HoldMemoryLock() {
  std::lock_guard guard(lockMutex);
  // Pages are locked as they are touched, not all at once: a process with
  // large reserved mappings (sanitizers, Qt) must not be made resident whole,
  // and no later allocation fails for the lock's sake.
  if (lockHolders == 0 && mlockall(MCL_CURRENT | MCL_ONFAULT) != 0) return false;
  ++lockHolders;
  return true;
}

void DropMemoryLock() {
  std::lock_guard guard(lockMutex);
  if (--lockHolders == 0) munlockall();
}

}  // namespace

RealTimeGrant EnterRealTime() {
  RealTimeGrant grant;
  sched_param previous{};
  if (pthread_getschedparam(pthread_self(), &grant.previousPolicy, &previous) != 0) return grant;
  grant.previousPriority = previous.sched_priority;
  // A thread the user started real-time keeps the priority it was given.
  if (grant.previousPolicy == SCHED_FIFO || grant.previousPolicy == SCHED_RR) {
    grant.alreadyRealTime = true;
    return grant;
  }
  sched_param wanted{};
  wanted.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted) != 0) return grant;
  grant.fifo = true;
  grant.priority = wanted.sched_priority;
  grant.memoryLocked = HoldMemoryLock();
  return grant;
}

void LeaveRealTime(const RealTimeGrant& grant) {
  if (!grant.fifo) return;
  sched_param previous{};
  previous.sched_priority = grant.previousPriority;
  pthread_setschedparam(pthread_self(), grant.previousPolicy, &previous);
  if (grant.memoryLocked) DropMemoryLock();
}

std::string DescribeGrant(const RealTimeGrant& grant) {
  if (grant.alreadyRealTime) return "real-time already";
  if (!grant.fifo) return "normal";
  return "SCHED_FIFO " + std::to_string(grant.priority) +
         (grant.memoryLocked ? ", memory locked" : "");
}

}  // namespace torvane
