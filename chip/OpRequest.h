// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "chip/BitTimings.h"
#include "core/ChipModel.h"
#include "port/Cable.h"

namespace torvane {

// What an operation is asked to run with: the cable's port and variant, its
// pace and the chip in the socket.
struct OpRequest {
  CableSession cable;
  Pace pace;
  ChipRef chip = ChipId::At89s8252;
  // For a Write: a Chip Erase earlier in this job left every cell at 0xFF.
  bool erasedInJob = false;

  const ChipModel& Chip() const { return chip.Model(); }
};

}  // namespace torvane
