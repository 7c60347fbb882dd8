// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "core/Memory.h"

namespace torvane {

class ChipProtocol;

// How long a byte's write may keep the chip busy before it counts as failed.
constexpr std::int64_t kFastWriteLimitNs = 10'000'000;

// One byte at the fast timing: what the chip answered, and whether a write
// frame went out for it.
struct FastByte {
  std::uint8_t back;
  bool written;
};

// Programs byte d at chip address a on a cable opened at the fast timing.
// After an erase in the same job a 0xFF byte is only read back; without one
// the byte is read first and written only when it differs. The end of a
// write is found by reading the byte until bit 7 is the one written (on a
// chip without data polling in serial mode, by waiting its longest write
// cycle), and that read is the byte's verify.
FastByte FastProgramByte(ChipProtocol& protocol, Memory memory, unsigned a, std::uint8_t d,
                         bool erased);

}  // namespace torvane
