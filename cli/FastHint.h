// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ChipModel.h"

namespace torvane {

// After a Write or Read at the normal (fixed) waits that took more than
// 10 s, one line that names fast programming and how long the job would take
// at the chip's own pace, estimated from its bytes, the crystal given and
// the chip's frames and write cycle. Empty for a shorter job.
std::string FastModeHint(std::int64_t tookNs, std::size_t bytes, bool writing,
                         std::uint32_t crystalHz, const ChipModel& chip);

}  // namespace torvane
