// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "image/ImageBuffer.h"
#include "image/ImageCoverage.h"

namespace torvane {

// "Verify: code flash differs at address 16 (0x0010): chip 0xFF, file 0x11;
// 4 bytes differ.": the first of the file's bytes in [offset, offset +
// count) that the chip does not hold, and how many differ; empty when the
// chip holds them all. Addresses count from offset.
std::string FirstDifferenceText(const char* name, const ImageBuffer& chip,
                                const ImageBuffer& expected, const ImageCoverage& coverage,
                                std::size_t offset, std::size_t count);

}  // namespace torvane
