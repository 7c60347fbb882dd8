// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "chip/OpRequest.h"

namespace torvane {

// What a Read or Write job is asked to do, decided by the front end before
// it starts: the memories, the automatic steps of a Write, whether to ask
// before writing, and how to reach and pace the chip.
struct JobRequest {
  bool code = true;
  bool data = true;
  bool erase = true;    // a Write erases the chip first (with code only)
  bool protect = true;  // and sets the lock bits after a good write
  bool confirm = true;  // a Write asks before it starts
  OpRequest op;
};

}  // namespace torvane
