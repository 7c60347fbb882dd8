// SPDX-License-Identifier: GPL-2.0-or-later
// --chip and --sim-chip on the command line: round trips on the AT89S5x,
// auto-detection that writes nothing, a wrong chip, and files or options with
// data for a chip without EEPROM.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/CommandLineFolder.h"
#include "tests/support/RunShell.h"

namespace {

using ChipCommand = torvane::testing::CommandLineFolder;

std::string Pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * 29 + (i >> 8) + 1);
  return out;
}

TEST_F(ChipCommand, At89s5xRoundTripsAndAutoTakesTheChipFromItsSignature) {
  for (const char* chip : {"at89s51", "at89s52"}) {
    const std::size_t size = std::string(chip) == "at89s51" ? 4096 : 8192;
    const std::string sim = std::string("--sim-chip ") + chip + " ";
    WriteFile("p.bin", Pattern(size));
    auto r = Torvane(sim + "--chip " + chip + " --yes --no-protect write p.bin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("wrote " + std::to_string(size) + " bytes from p.bin"),
              std::string::npos)
        << r.output;
    r = Torvane(sim + "--chip auto read back.bin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(std::string("Chip: AT89S5") + chip[6] + " (signature 1E 5" + chip[6] +
                            " 06)."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile("back.bin"), Pattern(size));
    r = Torvane(sim + "--chip auto --fast --crystal 12 verify p.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
}

TEST_F(ChipCommand, WrongChipStopsTheWriteWithBothNamesAndExit1) {
  WriteFile("p.bin", Pattern(8192));
  auto r = Torvane("--sim-chip at89s52 --chip at89s52 --yes --no-protect write p.bin");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  WriteFile("q.bin", std::string(4096, '\x11'));
  r = Torvane("--sim-chip at89s52 --chip at89s51 --yes write q.bin");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("1E 52 06 (an AT89S52), but AT89S51 (1E 51 06) was chosen"),
            std::string::npos)
      << r.output;
  r = Torvane("--sim-chip at89s52 --chip at89s52 verify p.bin");
  EXPECT_EQ(r.exitCode, 0) << "the chip kept its contents: " << r.output;
}

TEST_F(ChipCommand, AutoCannotTellAnAt89s8252AndWritesNothing) {
  WriteFile("p.hex", ":0100000055AA\n:00000001FF\n");
  auto r = Torvane("--yes --no-protect write p.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = Torvane("--chip auto --yes write p.hex");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("no signature to read: give --chip at89s8252"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Chip erase"), std::string::npos) << r.output;
  r = Torvane("verify p.hex");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ChipCommand, DataForAChipWithoutEepromIsRefusedBeforeTheChipIsTouched) {
  struct Case {
    const char* file;
    std::string content;
    const char* args;
    const char* text;
  };
  const Case cases[] = {
      {"d.hex", ":01200000429D\n:00000001FF\n", "--yes write d.hex", "this chip has no EEPROM"},
      {"full.bin", Pattern(10240), "--yes write full.bin", "this chip has no EEPROM"},
      {"c.bin", Pattern(8192), "--data --yes write c.bin", "has no EEPROM: leave out --data"},
  };
  for (const Case& c : cases) {
    WriteFile(c.file, c.content);
    const auto r =
        Torvane(std::string("--sim-chip at89s52 --chip at89s52 --trace t.log ") + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.file << ": " << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.file << ": " << r.output;
    EXPECT_EQ(r.output.find("Chip erase"), std::string::npos) << r.output;
  }
}

}  // namespace
