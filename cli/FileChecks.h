// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "app/LaunchOptions.h"
#include "image/ImageBuffer.h"
#include "image/ImageCoverage.h"
#include "image/ImageFiles.h"

namespace torvane {

// Checks made before a command touches the chip, each giving the text of an
// error line (without "Error: ") or nothing when all is well.

// The file read is to write: a name that can take the image (not empty, in a
// folder that exists, not a device, FIFO, folder or read-only file) and none
// of the program's own files.
std::string OutputFileProblem(const LaunchOptions& options);
// The trace file: not the command's own file and none of the program's own
// files.
std::string TraceFileProblem(const LaunchOptions& options);
// A binary image for write or verify must be no longer than the first
// memory chosen (the code flash, or the data EEPROM alone), which it fills
// from address 0, or have one of the other sizes Save as gives the layout
// (2112 or 2176 bytes; for the whole chip 10240): any other size would put
// some of its bytes into the wrong memory, or drop them. Names the sizes
// that fit, and the option when the size is the other layout's. A chip
// without EEPROM takes its code flash's size at most, and a larger file is
// told that the chip (part) has no EEPROM.
std::string BinarySizeProblem(const std::string& path, ImageLayout layout, std::string_view part,
                              AreaChoice areas);
// A binary of the 2 KB layout's sizes with its EEPROM (2112 or 2176
// bytes), read into the whole chip's image as a short code file: a note
// that its EEPROM bytes land in the code flash, or nothing.
std::string LimitedLayoutBinaryNote(const std::string& path, ImageLayout layout,
                                    std::string_view part, AreaChoice areas);
// A HEX file of the 2 KB layout, read into the whole chip's image: its data
// EEPROM at 0x2000 and again at 0x2100, so the second copy lands at EEPROM
// address 0x100. A note saying so, or nothing.
std::string LimitedLayoutHexNote(const std::string& path, const ImageCoverage& coverage,
                                 const ImageBuffer& image);
// 8252.ini stands there but cannot be read: a note that the defaults are in
// use. Empty when it reads or does not exist.
std::string UnreadableSettingsNote(const std::string& settingsPath);

}  // namespace torvane
