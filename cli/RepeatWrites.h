// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "image/ImageBuffer.h"
#include "image/ImageCoverage.h"

namespace torvane {

class CommandRun;

// Writes the file's image (loaded, as far as coverage goes) into the chip in
// the socket, as "write" does, and tells how it went; hint: the hint at fast
// programming may follow. The exit code of this one chip.
int WriteOneChip(CommandRun& run, const ImageBuffer& loaded, const ImageCoverage& coverage,
                 bool hint);

// --repeat: the chip in the socket, then after each chip "Put in the next
// chip (Ctrl+C ends)" and the next one as soon as the socket was seen empty
// and then holding a chip; a line per chip with its outcome and time. A
// signal ends the run after the chip under way. 0 when every chip was done,
// 1 when any failed, 2 when the port failed.
int WriteChipAfterChip(CommandRun& run, const ImageBuffer& loaded, const ImageCoverage& coverage);

}  // namespace torvane
