// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "image/ImageBuffer.h"
#include "image/ImageCoverage.h"

namespace torvane {

class CommandRun;
class ProductionRun;

// How one chip's write went: its exit code, and its serial number if it got
// one.
struct ChipWritten {
  int code = 0;
  std::optional<std::uint64_t> serial;
};

// Writes the file's image (loaded, as far as coverage goes) into the chip in
// the socket, as "write" does, and tells how it went: with production, the
// chip's number taken into its copy of the image first and its log line
// written after the job. hint: the hint at fast programming may follow.
ChipWritten WriteOneChip(CommandRun& run, const ImageBuffer& loaded, const ImageCoverage& coverage,
                         ProductionRun* production, bool hint);

// --repeat: the chip in the socket, then after each chip "Put in the next
// chip (Ctrl+C ends)" and the next one as soon as the socket was seen empty
// and then holding a chip; a line per chip with its number, outcome and
// time. A signal ends the run after the chip under way, and so does the last
// serial number. 0 when every chip was done, 1 when any failed, 2 when the
// port, the number file or the log failed.
int WriteChipAfterChip(CommandRun& run, const ImageBuffer& loaded, const ImageCoverage& coverage,
                       ProductionRun* production);

}  // namespace torvane
