// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "core/Memory.h"

namespace torvane {

class ChipProtocol;

// How long a byte's write may keep the chip busy before it counts as failed.
constexpr std::int64_t kFastWriteLimitNs = 10'000'000;

// Queues on a cable opened at the fast timing what programs byte d at chip
// address a and reads it back; one wanted answer, the byte as read back,
// and nothing queued after it runs unless that is d. After an erase in the
// same job a 0xFF byte is only read back. The end of a write is found by
// reading the byte until bit 7 is the one written (on a chip without data
// polling in serial mode, by waiting its longest write cycle on a crystal of
// crystalHz), and that read is the byte's verify. Returns whether a write
// frame went out.
bool QueueFastWrite(ChipProtocol& protocol, Memory memory, unsigned a, std::uint8_t d, bool erased,
                    std::uint32_t crystalHz);

}  // namespace torvane
