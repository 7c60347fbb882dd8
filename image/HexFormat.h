// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/StatusText.h"
#include "image/ImageBuffer.h"

namespace torvane {

class ImageCoverage;

inline constexpr const char* kInvalidAddressText = "Loading Error: Invalid adress !";
inline constexpr const char* kNoEepromText =
    "Loading Error: the file holds data for the data EEPROM, and this chip has no EEPROM.";
inline constexpr const char* kInvalidChecksumText = "Loading Error: Invalid checksum !";
inline constexpr const char* kInvalidRecordText = "Loading Error: Invalid record !";

// Two hexadecimal digits, the high one first, as a byte. Either case is read
// with its value; false when a character is no hexadecimal digit.
bool HexPairToByte(char high, char low, std::uint8_t& out);
// The upper-case digit of the low 4 bits of value.
char NibbleToHexDigit(unsigned value);

// Where HEX files hold the data EEPROM of a layout, each window the whole
// data area: the limited edition's 0x2000 and 0x2100 (its 64 bytes twice),
// else one window right behind the code (the AT89S8252's 0x2000..0x27FF).
// Save as writes the first; the reader takes both.
struct DataHexWindows {
  std::array<std::uint32_t, 2> bases;
  std::size_t count;
};
DataHexWindows DataHexWindowsOf(const ImageLayout& layout);

// Reads the Intel HEX records of content into the image. Code records lie
// wholly below limit; records in the image's data windows go into the
// DataArea; into a chip without EEPROM, records where a chip of the table
// keeps its EEPROM are refused with kNoEepromText. Types 02
// and 04 set a base added to the later data records' addresses; 03 and 05 are
// passed over. A record that is refused (bad character, cut short, wrong
// checksum, unknown type, address outside those windows) stores nothing and
// stops the reading with its text in status; records before it stay stored.
// Reading ends at the end record or the end of content. Returns true when the
// reading ended without an error; status is then untouched. coverage, if
// given, gets every image byte a record stored.
bool ReadHexFile(std::span<const std::uint8_t> content, ImageBuffer& image, unsigned limit,
                 StatusText& status, ImageCoverage* coverage = nullptr);

// Appends 16-byte data records (45 bytes each, CR LF) for count bytes of
// block at HEX address base (a last, shorter record when count is no multiple
// of 16), and the 13-byte end record.
void WriteHexDataRecords(std::string& out, const std::uint8_t* block, std::size_t count,
                         unsigned base);
void WriteHexEndRecord(std::string& out);

}  // namespace torvane
