// SPDX-License-Identifier: GPL-2.0-or-later
// The command line over both layouts, end to end on the simulated chip:
// every byte written and read back in both forms, verify of a file that
// covers part of the chip, a partial write, and the option's sources.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/CommandLine.h"
#include "tests/support/CommandLineFolder.h"
#include "tests/support/RunShell.h"

namespace {

namespace fs = std::filesystem;
using torvane::testing::RunShell;
using RunResult = torvane::testing::ShellResult;

using FullChipCommand = torvane::testing::CommandLineFolder;

std::uint8_t Pattern(std::size_t i) {
  return static_cast<std::uint8_t>(i * 29 + (i >> 8) + 1);
}

// HEX address to byte, from the data records of a file.
std::map<unsigned, std::uint8_t> HexBytes(const std::string& text) {
  std::map<unsigned, std::uint8_t> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned count = 0, address = 0, type = 0;
    if (std::sscanf(line.c_str(), ":%2x%4x%2x", &count, &address, &type) != 3 || type != 0)
      continue;
    for (unsigned i = 0; i < count; ++i) {
      unsigned b = 0;
      std::sscanf(line.c_str() + 9 + 2 * i, "%2x", &b);
      out[address + i] = static_cast<std::uint8_t>(b);
    }
  }
  return out;
}

struct RoundTrip {
  const char* name;
  const char* option;
  std::size_t codeSize, dataSize;
  std::vector<unsigned> dataWindows;  // where the HEX form keeps the data EEPROM
  const char* codeText;
};
void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << c.name;
}

class FullChipRoundTrip : public FullChipCommand,
                          public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(FullChipRoundTrip, EveryByteComesBackAsBinaryAndAsHex) {
  const RoundTrip& c = GetParam();
  std::string pattern(c.codeSize + c.dataSize, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(Pattern(i));
  WriteFile("pattern.bin", pattern);
  const std::string opt = std::string(c.option) + " ";
  RunResult r = Torvane(opt + "--yes --no-protect write pattern.bin");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(c.codeText), std::string::npos) << r.output;

  r = Torvane(opt + "read back.bin");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile("back.bin").substr(0, pattern.size()), pattern);

  r = Torvane(opt + "read back.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto hex = HexBytes(ReadFile("back.hex"));
  EXPECT_EQ(hex.size(), c.codeSize + c.dataSize * c.dataWindows.size());
  for (std::size_t a = 0; a < c.codeSize; ++a)
    ASSERT_EQ(hex.at(static_cast<unsigned>(a)), Pattern(a)) << "code " << a;
  for (const unsigned window : c.dataWindows)
    for (std::size_t a = 0; a < c.dataSize; ++a)
      ASSERT_EQ(hex.at(static_cast<unsigned>(window + a)), Pattern(c.codeSize + a))
          << "data " << a << " at " << window;

  r = Torvane(opt + "verify back.hex");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Verify: compared " + std::to_string(c.codeSize + c.dataSize) +
                          " bytes with back.hex."),
            std::string::npos)
      << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FullChipRoundTrip,
    ::testing::Values(RoundTrip{"Limited",
                                "",
                                2048,
                                64,
                                {0x2000, 0x2100},
                                "Finished writing 2048 code words to program flash."},
                      RoundTrip{"FullChip",
                                "--full-chip",
                                8192,
                                2048,
                                {0x2000},
                                "Finished writing 8192 code words to program flash."}),
    [](const auto& info) { return std::string(info.param.name); });

// 32 code bytes, one byte at the top of the code flash and two data bytes.
const char* kSmallProgram =
    ":10000000020030E4F590F5A075A8FF80FE001122F3\r\n"
    ":1000100044556677889900AABBCCDDEEFF01020348\r\n"
    ":011FFF00C21F\r\n"
    ":02200000A55ADF\r\n"
    ":00000001FF\r\n";

TEST_F(FullChipCommand, PartialHexWriteErasesTheRestAndVerifiesOnlyItsBytes) {
  WriteFile("small.hex", kSmallProgram);
  RunResult r = Torvane("--full-chip --yes --no-protect write small.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("wrote 35 bytes from small.hex; the other 10205 are 0xFF"),
            std::string::npos)
      << r.output;
  r = Torvane("--full-chip read back.bin");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string back = ReadFile("back.bin");
  ASSERT_EQ(back.size(), 10240u);
  EXPECT_EQ(static_cast<std::uint8_t>(back[0x0000]), 0x02);
  EXPECT_EQ(static_cast<std::uint8_t>(back[0x001F]), 0x03);
  EXPECT_EQ(static_cast<std::uint8_t>(back[0x0020]), 0xFF);
  EXPECT_EQ(static_cast<std::uint8_t>(back[0x1FFF]), 0xC2);
  EXPECT_EQ(static_cast<std::uint8_t>(back[0x2001]), 0x5A);
  EXPECT_EQ(static_cast<std::uint8_t>(back[0x2002]), 0xFF);

  // A 16-byte program verifies against the whole chip.
  WriteFile("part.hex", ":10000000020030E4F590F5A075A8FF80FE001122F3\r\n:00000001FF\r\n");
  r = Torvane("--full-chip verify part.hex");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Verify: compared 16 bytes with part.hex."), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The chip matches part.hex."), std::string::npos) << r.output;

  // A difference at the top of the code flash is found and named.
  WriteFile("top.hex", ":011FFF00C31E\r\n:00000001FF\r\n");
  r = Torvane("--full-chip verify top.hex");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("code flash differs at address 8191 (0x1FFF): chip 0xC2, file 0xC3; "
                          "1 byte differ"),
            std::string::npos)
      << r.output;
}

TEST_F(FullChipCommand, TheOptionComesFrom8252IniUnlessTheCommandLineSaysOtherwise) {
  WriteFile("top.hex", ":011FFF00C21F\r\n:00000001FF\r\n");
  // Byte 6 bit 0: the whole chip; the other bits mean nothing here.
  WriteFile("8252.ini", std::string("\x01\x01\x00\x00\x01\x01\xF1\x00", 8));
  RunResult r = Torvane("--no-protect write top.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Finished writing 8192 code words to program flash."), std::string::npos)
      << r.output;
  // The limited edition refuses the same record.
  r = Torvane("--no-full-chip --no-protect write top.hex");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Loading Error: Invalid adress !"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile("8252.ini"), std::string("\x01\x01\x00\x00\x01\x01\xF1\x00", 8))
      << "the command line never writes the settings";
}

TEST(FullChipCommandLine, BothSpellingsAndTheDefault) {
  torvane::LaunchOptions options;
  std::string error;
  ASSERT_TRUE(torvane::ParseCommandLine({"read", "x.bin"}, options, error)) << error;
  EXPECT_FALSE(options.fullChip.has_value()) << "unset: 8252.ini decides";
  ASSERT_TRUE(torvane::ParseCommandLine({"--full-chip", "read", "x.bin"}, options, error));
  EXPECT_EQ(options.fullChip, true);
  ASSERT_TRUE(torvane::ParseCommandLine({"--no-full-chip"}, options, error));
  EXPECT_EQ(options.fullChip, false);
  EXPECT_FALSE(torvane::ParseCommandLine({"--full-chip=1"}, options, error));
}

// A HEX file saved in the 2 KB layout with both boxes holds its EEPROM at
// 0x2000 and again at 0x2100; written with --full-chip, the copy lands at
// EEPROM address 0x100. The run says so (and still writes it as asked).
TEST_F(FullChipCommand, LimitedLayoutHexWrittenToTheWholeChipIsNoted) {
  ASSERT_EQ(Torvane("read small.hex").exitCode, 0) << "a 2 KB layout file, both boxes";
  const RunResult r = Torvane("--full-chip --yes --no-protect write small.hex");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Note: small.hex looks like a file of the 2 KB layout (its EEPROM at "
                          "0x2000 and again at 0x2100): with --full-chip the copy at 0x2100 "
                          "goes to EEPROM address 0x100"),
            std::string::npos)
      << r.output;
  ASSERT_EQ(Torvane("--full-chip read whole.hex").exitCode, 0);
  const RunResult again = Torvane("--full-chip --yes --no-protect write whole.hex");
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(again.output.find("Note:"), std::string::npos) << again.output;
}

// What objcopy -O binary makes: a program shorter than the code flash. It
// loads from address 0, the rest of the image blank; verify compares its
// bytes alone against a chip that holds more, and write fills the rest with
// 0xFF, in every layout and on a chip without EEPROM.
TEST_F(FullChipCommand, ShortBinariesFillTheCodeFlashFromAddressZero) {
  struct Case {
    const char* options;
    std::size_t chipSize;  // the whole image of the layout
    std::size_t fileSize;
  };
  const Case cases[] = {
      {"", 2112, 103},
      {"", 2112, 2048},
      {"--full-chip", 10240, 1000},
      {"--sim-chip at89s52 --chip at89s52", 8192, 1000},
      {"--sim-chip at89s51 --chip at89s51", 4096, 4095},
  };
  for (const Case& c : cases) {
    const std::string opt = std::string(c.options) + " ";
    std::string whole(c.chipSize, '\0');
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(Pattern(i));
    WriteFile("whole.bin", whole);
    ASSERT_EQ(Torvane(opt + "--yes --no-protect write whole.bin").exitCode, 0) << opt;

    WriteFile("short.bin", whole.substr(0, c.fileSize));
    RunResult r = Torvane(opt + "verify short.bin");
    EXPECT_EQ(r.exitCode, 0) << opt << r.output;
    EXPECT_NE(
        r.output.find("Verify: compared " + std::to_string(c.fileSize) + " bytes with short.bin."),
        std::string::npos)
        << opt << r.output;

    r = Torvane(opt + "--yes --no-protect write short.bin");
    ASSERT_EQ(r.exitCode, 0) << opt << r.output;
    EXPECT_NE(r.output.find("wrote " + std::to_string(c.fileSize) +
                            " bytes from short.bin; the "
                            "other " +
                            std::to_string(c.chipSize - c.fileSize) + " are 0xFF"),
              std::string::npos)
        << opt << r.output;
    ASSERT_EQ(Torvane(opt + "read back.bin").exitCode, 0) << opt;
    // The 2 KB layout's file holds the EEPROM twice: the first copy counts.
    const std::string back = ReadFile("back.bin").substr(0, c.chipSize);
    EXPECT_TRUE(back == whole.substr(0, c.fileSize) + std::string(c.chipSize - c.fileSize, '\xFF'))
        << opt;
  }
}

// A 2 KB layout binary with its EEPROM, written with --full-chip, is a
// short code file there: the run says where its EEPROM bytes go.
TEST_F(FullChipCommand, LimitedLayoutBinaryWrittenToTheWholeChipIsNoted) {
  for (const std::size_t size : {2112u, 2176u}) {
    WriteFile("small.bin", std::string(size, '\x42'));
    const RunResult r = Torvane("--full-chip --yes --no-protect write small.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Note: small.bin holds " + std::to_string(size) +
                            " bytes, as a file of the 2 KB layout does"),
              std::string::npos)
        << r.output;
  }
  WriteFile("small.bin", std::string(2048, '\x42'));
  const RunResult r = Torvane("--full-chip --yes --no-protect write small.bin");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Note:"), std::string::npos) << r.output;
}

}  // namespace
