#pragma once

#include "chip/BitTimings.h"
#include "port/Cable.h"

namespace torvane {

// What an operation is asked to run with: the cable's port and variant, and
// its pace.
struct OpRequest {
  CableSession cable;
  Pace pace;
  // For a Write: a Chip Erase earlier in this job left every cell at 0xFF.
  bool erasedInJob = false;
};

}  // namespace torvane
