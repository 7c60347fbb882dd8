// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>
#include <array>
#include <optional>

#include "image/HexFormat.h"
#include "image/ImageCoverage.h"

namespace torvane {
namespace {

enum RecordType : std::uint8_t {
  kData = 0x00,
  kEnd = 0x01,
  kSegmentBase = 0x02,
  kSegmentStart = 0x03,
  kLinearBase = 0x04,
  kLinearStart = 0x05,
};

// One record as its bytes: count, address high, address low, type, the data
// and the checksum.
struct Record {
  std::array<std::uint8_t, 4 + 255 + 1> bytes;

  std::uint8_t Count() const { return bytes[0]; }
  unsigned Address() const { return bytes[1] * 256u + bytes[2]; }
  std::uint8_t Type() const { return bytes[3]; }
  const std::uint8_t* Data() const { return bytes.data() + 4; }
  bool ChecksumMatches() const {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 4u + Count() + 1u; ++i) sum += bytes[i];
    return (sum & 0xFF) == 0;
  }
};

// Reads n byte pairs at pos into out; false when the content ends first or a
// character is no hexadecimal digit.
bool ReadPairs(std::span<const std::uint8_t> content, std::size_t& pos, std::uint8_t* out,
               std::size_t n) {
  if ((content.size() - pos) / 2 < n) return false;
  for (std::size_t i = 0; i < n; ++i, pos += 2)
    if (!HexPairToByte(static_cast<char>(content[pos]), static_cast<char>(content[pos + 1]),
                       out[i]))
      return false;
  return true;
}

// Where the bytes of a data record go in the image, or nothing when they do
// not fit whole into the window the record starts in.
std::optional<std::size_t> TargetIndex(std::uint64_t address, std::size_t count, unsigned limit,
                                       ImageLayout layout) {
  const std::uint64_t codeEnd = std::min<std::uint64_t>(limit, layout.Size());
  // A code record fits wholly below the limit: one that ran on would put
  // code bytes into the data EEPROM behind the code flash.
  if (address < codeEnd)
    return address + count <= codeEnd ? std::optional<std::size_t>(address) : std::nullopt;
  const DataHexWindows windows = DataHexWindowsOf(layout);
  for (std::size_t i = 0; i < windows.count; ++i) {
    const std::uint64_t window = windows.bases[i];
    const std::uint64_t end = window + layout.dataSize;
    if (address >= window && address < end)
      return address + count <= end
                 ? std::optional<std::size_t>(layout.DataOffset() + (address - window))
                 : std::nullopt;
  }
  return std::nullopt;
}

// Whether a chip of the table keeps its EEPROM at this HEX address in its
// whole-chip files.
bool InSomeChipsEeprom(std::uint64_t address) {
  for (const ChipModel& chip : ChipModels()) {
    if (!chip.HasData()) continue;
    const std::uint64_t base = DataHexWindowsOf(chip.WholeLayout()).bases[0];
    if (address >= base && address < base + chip.dataSize) return true;
  }
  return false;
}

bool Refuse(StatusText& status, const char* text) {
  status.Set(text);
  return false;
}

}  // namespace

DataHexWindows DataHexWindowsOf(const ImageLayout& layout) {
  if (layout.limitedEdition) return {{0x2000, 0x2100}, 2};
  return {{static_cast<std::uint32_t>(layout.codeSize), 0}, 1};
}

bool ReadHexFile(std::span<const std::uint8_t> content, ImageBuffer& image, unsigned limit,
                 StatusText& status, ImageCoverage* coverage) {
  const ImageLayout layout = image.Layout();
  // Set by type 02 and 04 records; tools open their files with a zero base.
  std::uint64_t base = 0;
  std::size_t pos = 0;
  Record record;
  for (;;) {
    const auto colon = std::find(content.begin() + static_cast<std::ptrdiff_t>(pos), content.end(),
                                 std::uint8_t{':'});
    if (colon == content.end()) return true;
    pos = static_cast<std::size_t>(colon - content.begin()) + 1;

    if (!ReadPairs(content, pos, record.bytes.data(), 4) ||
        !ReadPairs(content, pos, record.bytes.data() + 4, record.Count() + 1u))
      return Refuse(status, kInvalidRecordText);
    if (!record.ChecksumMatches()) return Refuse(status, kInvalidChecksumText);

    const std::uint8_t* data = record.Data();
    switch (record.Type()) {
      case kData: {
        const std::uint64_t address = base + record.Address();
        const auto target = TargetIndex(address, record.Count(), limit, layout);
        // Where the chips with one keep their EEPROM, a chip without has nothing.
        if (!target && layout.dataSize == 0 && InSomeChipsEeprom(address))
          return Refuse(status, kNoEepromText);
        if (!target) return Refuse(status, kInvalidAddressText);
        for (std::size_t i = 0; i < record.Count(); ++i) image.Set(*target + i, data[i]);
        if (coverage) coverage->Mark(*target, record.Count());
        break;
      }
      case kEnd:
        return true;
      case kSegmentBase:
      case kLinearBase: {
        if (record.Count() != 2) return Refuse(status, kInvalidRecordText);
        const std::uint64_t value = data[0] * 256u + data[1];
        base = record.Type() == kSegmentBase ? value << 4 : value << 16;
        break;
      }
      case kSegmentStart:
      case kLinearStart:
        // A start address means nothing to a memory image.
        break;
      default:
        return Refuse(status, kInvalidRecordText);
    }
  }
}

}  // namespace torvane
