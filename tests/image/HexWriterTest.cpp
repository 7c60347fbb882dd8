// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/HexFormat.h"

namespace torvane {
namespace {

struct GoldenLine {
  const char* name;
  std::uint8_t fill;
  unsigned base;
  const char* line;
};
void PrintTo(const GoldenLine& c, std::ostream* os) {
  *os << c.name;
}

class HexWriterGolden : public ::testing::TestWithParam<GoldenLine> {};

TEST_P(HexWriterGolden, WritesOneFortyFiveByteLine) {
  const GoldenLine& c = GetParam();
  const std::vector<std::uint8_t> block(16, c.fill);
  std::string out;
  WriteHexDataRecords(out, block.data(), block.size(), c.base);
  EXPECT_EQ(out, std::string(c.line) + "\r\n");
  EXPECT_EQ(out.size(), 45u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HexWriterGolden,
    ::testing::Values(
        GoldenLine{"OnesAtZero", 0xFF, 0x0000, ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00"},
        GoldenLine{"ZerosAt07F0", 0x00, 0x07F0, ":1007F00000000000000000000000000000000000F9"},
        GoldenLine{"ZerosAt2000", 0x00, 0x2000, ":1020000000000000000000000000000000000000D0"},
        GoldenLine{"ZerosAt2100", 0x00, 0x2100, ":1021000000000000000000000000000000000000CF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexWriter, BlockBecomesConsecutiveRecordsInUpperCase) {
  std::vector<std::uint8_t> block(64);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i);
  std::string out;
  WriteHexDataRecords(out, block.data(), block.size(), 0x2100);
  WriteHexEndRecord(out);
  EXPECT_EQ(out,
            ":10210000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF57\r\n"
            ":10211000B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF47\r\n"
            ":10212000C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF37\r\n"
            ":10213000D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF27\r\n"
            ":00000001FF\r\n");
}

TEST(HexWriter, NothingForAnEmptyBlock) {
  std::string out;
  WriteHexDataRecords(out, nullptr, 0, 0);
  EXPECT_TRUE(out.empty());
}

TEST(HexDigits, PairsReadInEitherCaseAndRefuseOtherCharacters) {
  struct Pair {
    const char* text;
    bool valid;
    std::uint8_t value;
  };
  for (const Pair& p : {Pair{"00", true, 0x00}, Pair{"9F", true, 0x9F}, Pair{"aa", true, 0xAA},
                        Pair{"1a", true, 0x1A}, Pair{"fF", true, 0xFF}, Pair{"G0", false, 0},
                        Pair{"0g", false, 0}, Pair{" 1", false, 0}, Pair{"0:", false, 0},
                        Pair{"/0", false, 0}, Pair{"@0", false, 0}, Pair{"`0", false, 0}}) {
    std::uint8_t out = 0x5A;
    EXPECT_EQ(HexPairToByte(p.text[0], p.text[1], out), p.valid) << p.text;
    if (p.valid) {
      EXPECT_EQ(out, p.value) << p.text;
    }
  }
}

TEST(HexDigits, NibbleUsesTheLowFourBitsOnly) {
  EXPECT_EQ(NibbleToHexDigit(0x30), '0');
  EXPECT_EQ(NibbleToHexDigit(0x1A), 'A');
  std::string all;
  for (unsigned v = 0; v < 16; ++v) all += NibbleToHexDigit(v);
  EXPECT_EQ(all, "0123456789ABCDEF");
}

}  // namespace
}  // namespace torvane
