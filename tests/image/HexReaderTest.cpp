// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/HexFormat.h"

namespace torvane {
namespace {

constexpr std::uint8_t kBefore = 0x5A;
constexpr const char* kUntouched = "status before";

std::string Record(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  char field[16];
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                type);
  std::string out = field;
  for (const std::uint8_t b : data) {
    std::snprintf(field, sizeof field, "%02X", b);
    out += field;
    sum += b;
  }
  std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return out + field;
}

std::string Data(unsigned address, const std::vector<std::uint8_t>& data) {
  return Record(0x00, address, data);
}

// n bytes counting up from first; long runs cover every value, 0x0A and 0x0D too.
std::vector<std::uint8_t> Run(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

std::string WithWrongChecksum(std::string record) {
  char& last = record.back();
  last = last == '0' ? '1' : '0';
  return record;
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const std::string kEnd = ":00000001FF";

struct Stored {
  std::size_t index;
  std::vector<std::uint8_t> bytes;
};

struct ReadCase {
  const char* name;
  std::string content;
  bool ok;
  const char* status;  // kUntouched when the reader must leave it alone
  std::vector<Stored> stored;
  unsigned limit = 2048;
};
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<ReadCase> ReadCases() {
  const auto a = Run(16, 0x01);
  const auto b = Run(16, 0x41);
  const auto c = Run(16, 0x81);
  const std::string ab = Data(0x0000, a) + "\n" + Data(0x0010, b) + "\n";
  const Stored atZero{0x0000, a};
  const Stored at10{0x0010, b};
  return {
      {"LfLineEnds", ab + kEnd + "\n", true, kUntouched, {atZero, at10}},
      {"CrLfLineEnds",
       Data(0x0000, a) + "\r\n" + Data(0x0010, b) + "\r\n" + kEnd + "\r\n",
       true,
       kUntouched,
       {atZero, at10}},
      {"TextBetweenRecords",
       "made by hand\r\n" + Data(0x0000, a) + "  ; first\n\t\n" + Data(0x0010, b) + "x" + kEnd +
           "\x1a",
       true,
       kUntouched,
       {atZero, at10}},
      {"NoEndRecord", ab, true, kUntouched, {atZero, at10}},
      {"NothingReadAfterTheEndRecord",
       Data(0x0000, a) + "\n" + kEnd + "\n" + Data(0x0010, b) + "\n:zz",
       true,
       kUntouched,
       {atZero}},
      {"EndRecordCarryingAStartAddress",
       Data(0x0000, a) + "\n:00001001EF\n" + Data(0x0010, b),
       true,
       kUntouched,
       {atZero}},
      {"EmptyFile", "", true, kUntouched, {}},
      {"NoRecordMark", "no records here\r\n", true, kUntouched, {}},
      {"ZeroLengthDataRecord", ":0000000000\n" + Data(0x0000, a), true, kUntouched, {atZero}},
      {"RecordsOutOfOrder",
       Data(0x0010, b) + "\n" + Data(0x0000, a),
       true,
       kUntouched,
       {atZero, at10}},
      {"AddressAtTheLimit",
       Data(0x0000, a) + "\n" + Data(0x0800, b),
       false,
       "Loading Error: Invalid adress !",
       {atZero}},
      {"LowerCallerLimit",
       Data(0x03F0, a) + "\n" + Data(0x0400, b),
       false,
       "Loading Error: Invalid adress !",
       {{0x03F0, a}},
       0x0400},
      // A record must fit below the limit whole: its tail would otherwise
      // land in the data EEPROM.
      {"RecordRunningPastTheLimit",
       Data(0x07F0, b) + "\n" + Data(0x07F8, a),
       false,
       "Loading Error: Invalid adress !",
       {{0x07F0, b}}},
      {"RecordEndingAtTheLimit", Data(0x07F0, a), true, kUntouched, {{0x07F0, a}}},
      {"CodeRecordUpToTheImageEnd",
       Data(0x07FF, Run(65, 0x10)),
       false,
       "Loading Error: Invalid adress !",
       {}},
      {"CodeRecordPastTheImageEnd",
       Data(0x0000, a) + "\n" + Data(0x07FF, Run(66, 0x10)),
       false,
       "Loading Error: Invalid adress !",
       {atZero}},
      {"DataWindowAt2000", Data(0x2000, Run(64, 0x90)), true, kUntouched, {{2048, Run(64, 0x90)}}},
      {"DataWindowAt2100", Data(0x2130, a), true, kUntouched, {{2048 + 0x30, a}}},
      {"RecordPastItsDataWindow", Data(0x2031, a), false, "Loading Error: Invalid adress !", {}},
      {"ChecksumErrorInTheThirdRecord",
       ab + WithWrongChecksum(Data(0x0020, c)) + "\n" + Data(0x0030, c),
       false,
       "Loading Error: Invalid checksum !",
       {atZero, at10}},
      {"LowerCaseDigits",
       ":01000000aa55\n" + LowerCase(Data(0x0010, Run(16, 0xAA))),
       true,
       kUntouched,
       {{0x0000, {0xAA}}, {0x0010, Run(16, 0xAA)}}},
      {"Record32Bytes", Data(0x0100, Run(32, 0x00)), true, kUntouched, {{0x0100, Run(32, 0x00)}}},
      {"Record255Bytes", Data(0x0200, Run(255, 0x00)), true, kUntouched, {{0x0200, Run(255, 0)}}},
      {"ZeroSegmentBase", ":020000020000FC\n" + Data(0x0000, a), true, kUntouched, {atZero}},
      {"SegmentBaseAddsToAddresses",
       ":020000020010EC\n" + Data(0x0000, a),
       true,
       kUntouched,
       {{0x0100, a}}},
      {"SegmentBaseBeyondTheImage",
       ":020000021000EC\n" + Data(0x0000, a),
       false,
       "Loading Error: Invalid adress !",
       {}},
      {"ZeroLinearBase", ":020000040000FA\n" + Data(0x0000, a), true, kUntouched, {atZero}},
      {"NonZeroLinearBase",
       ":020000040001F9\n" + Data(0x0000, a),
       false,
       "Loading Error: Invalid adress !",
       {}},
      {"LinearBaseBackToZero",
       ":020000040001F9\n:020000040000FA\n" + Data(0x0000, a),
       true,
       kUntouched,
       {atZero}},
      {"StartAddressRecordsPassedOver",
       ":0400000300003800C1\n" + Data(0x0000, a) + "\n:0400000500001234B1\n" + kEnd,
       true,
       kUntouched,
       {atZero}},
      {"BaseRecordWithWrongChecksum",
       ":020000020000FD\n" + Data(0x0000, a),
       false,
       "Loading Error: Invalid checksum !",
       {}},
      {"StartRecordWithWrongChecksum",
       Data(0x0000, a) + "\n:0400000500001234B2\n" + Data(0x0010, b),
       false,
       "Loading Error: Invalid checksum !",
       {atZero}},
      {"UnknownType",
       Data(0x0000, a) + "\n:00000006FA\n",
       false,
       "Loading Error: Invalid record !",
       {atZero}},
      {"BaseRecordOfWrongLength",
       ":0100000400FB\n" + Data(0, a),
       false,
       "Loading Error: Invalid record !",
       {}},
      {"CutShortInTheData",
       Data(0x0000, a) + "\n" + Data(0x0010, b).substr(0, 20),
       false,
       "Loading Error: Invalid record !",
       {atZero}},
      {"CutShortInTheHeader", ":1000", false, "Loading Error: Invalid record !", {}},
      {"CutShortBeforeTheChecksum",
       Data(0x0000, a).substr(0, 41),
       false,
       "Loading Error: Invalid record !",
       {}},
      {"LineEndsInsideARecord",
       Data(0x0000, a).substr(0, 39) + "\r\n" + Data(0x0010, b),
       false,
       "Loading Error: Invalid record !",
       {}},
      {"BadCharacter", ":0300000001G203F7", false, "Loading Error: Invalid record !", {}},
      {"BlankInsideARecord", ":03 00000001020 3F7", false, "Loading Error: Invalid record !", {}},
  };
}

class HexReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HexReader, StoresTheRecordsItAccepts) {
  const ReadCase& c = GetParam();
  ImageBuffer image;
  image.FillAll(kBefore);
  StatusText status;
  status.Set(kUntouched);
  const std::span<const std::uint8_t> content(
      reinterpret_cast<const std::uint8_t*>(c.content.data()), c.content.size());

  EXPECT_EQ(ReadHexFile(content, image, c.limit, status), c.ok);
  EXPECT_EQ(status.Get(), c.status);

  ImageBuffer::Bytes expected;
  expected.fill(kBefore);
  for (const Stored& s : c.stored)
    for (std::size_t i = 0; i < s.bytes.size(); ++i) expected[s.index + i] = s.bytes[i];
  const ImageBuffer::Bytes actual = image.Snapshot();
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i)
    ASSERT_EQ(actual[i], expected[i]) << "image byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Records, HexReader, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexReaderAddresses, OutsideTheWindowsAreRefusedAndStoreNothing) {
  for (const unsigned address : {0x0800u, 0x1FFFu, 0x2040u, 0x20FFu, 0x2140u, 0xFFFFu}) {
    ImageBuffer image;
    image.FillAll(kBefore);
    StatusText status;
    const std::string text = Data(address, {0x00});
    const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size());
    EXPECT_FALSE(ReadHexFile(content, image, 2048, status)) << text;
    EXPECT_EQ(status.Get(), "Loading Error: Invalid adress !") << text;
    for (std::size_t i = 0; i < ImageBuffer::kSize; ++i) ASSERT_EQ(image.Get(i), kBefore) << text;
  }
}

}  // namespace
}  // namespace torvane
