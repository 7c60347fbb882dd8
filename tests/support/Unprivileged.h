// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace torvane::testing {

// The uid and gid of "nobody" on Debian.
inline constexpr uid_t kNobody = 65534;

// Runs check as a user without privileges: as root in a forked child that
// has dropped to nobody (root writes through every permission bit, so a test
// of those would prove nothing), otherwise right here. True when check
// returned true.
inline bool RunUnprivileged(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                         setresuid(kNobody, kNobody, kNobody) == 0;
    _exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace torvane::testing
