// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ImageLayout.h"
#include "core/Memory.h"

namespace torvane {

// How a number becomes its bytes.
enum class SerialFormat {
  Le,     // binary, least significant byte first
  Be,     // binary, most significant byte first
  Bcd,    // two decimal digits a byte, the most significant first
  Ascii,  // decimal digits, zero-padded to the length
};

// One row of the formats' table: the name --serial takes and shows.
struct SerialFormatRow {
  SerialFormat format;
  std::string_view name;
};
std::span<const SerialFormatRow> SerialFormats();
std::string_view SerialFormatName(SerialFormat format);

// Where each chip's number goes: a memory, the address in it, the length in
// bytes (1 to 8) and the form.
struct SerialPlace {
  Memory memory = Memory::Code;
  std::uint32_t address = 0;
  unsigned length = 4;
  SerialFormat format = SerialFormat::Le;
};

// "ADDR[:LEN[:FORMAT]]" or "data:ADDR[:LEN[:FORMAT]]", ADDR hex with 0x or
// decimal; false with the reason.
bool ParseSerialPlace(std::string_view text, SerialPlace& place, std::string& error);
// "0x1FF0–0x1FF3" (or "data:0x0010–0x0013"): the bytes the place covers.
std::string SerialPlaceText(const SerialPlace& place);

// The bytes number becomes at place; false with the sentence that refuses it
// when it does not fit the length or the form.
bool SerialBytes(const SerialPlace& place, std::uint64_t number, std::vector<std::uint8_t>& bytes,
                 std::string& error);

// The place's first byte in an image of layout (the code flash, then the
// data EEPROM); false with the reason when the place does not fit that
// memory.
bool SerialImageOffset(const SerialPlace& place, const ImageLayout& layout, std::size_t& offset,
                       std::string& error);

}  // namespace torvane
