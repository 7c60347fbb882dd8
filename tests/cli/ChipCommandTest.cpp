// SPDX-License-Identifier: GPL-2.0-or-later
// --chip and --sim-chip on the command line: round trips on the AT89S5x,
// auto-detection that writes nothing, a wrong chip, and files or options with
// data for a chip without EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "cli/FastHint.h"
#include "clock/VirtualClock.h"
#include "sim/SimulatedChip.h"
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
  // A chip without EEPROM has no data step, even with the file's Data box
  // ticked ("8252.ini" byte 5).
  WriteFile("8252.ini", std::string("\x01\x01\x01\x00\x01\x01\x00\x00", 8));
  for (const char* chip : {"at89s51", "at89s52"}) {
    const std::size_t size = std::string(chip) == "at89s51" ? 4096 : 8192;
    const std::string sim = std::string("--sim-chip ") + chip + " ";
    WriteFile("p.bin", Pattern(size));
    auto r = Torvane(sim + "--chip " + chip + " --yes --no-protect write p.bin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("wrote " + std::to_string(size) + " bytes from p.bin"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("data EEProm"), std::string::npos) << r.output;
    r = Torvane(sim + "--chip auto read back.bin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("data EEProm"), std::string::npos) << r.output;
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

// A Read or Verify checks the signature as a Write does: the wrong chip's
// bytes are neither saved nor compared, at either pace.
TEST_F(ChipCommand, WrongChipStopsAReadOrVerifyAndSavesNothing) {
  WriteFile("p.bin", Pattern(8192));
  ASSERT_EQ(Torvane("--sim-chip at89s52 --chip at89s52 --yes --no-protect write p.bin").exitCode,
            0);
  WriteFile("half.bin", Pattern(4096));
  for (const char* command : {"read out.bin", "--fast --crystal 12 read out.hex", "verify half.bin",
                              "--fast --crystal 12 verify half.bin"}) {
    const auto r = Torvane(std::string("--sim-chip at89s52 --chip at89s51 ") + command);
    EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.output;
    EXPECT_NE(r.output.find("1E 52 06 (an AT89S52), but AT89S51 (1E 51 06) was chosen. Nothing "
                            "was read"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Saved"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Verify:"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")) ||
                 std::filesystem::exists(Path("out.hex")))
        << command;
  }
}

// Lock modes 3 and 4 hide the signature: a protected chip can still be
// erased and written again, and what cannot go on says to erase it.
TEST_F(ChipCommand, AProtectedAt89s52HidesItsSignatureYetCanBeErasedAndWrittenAgain) {
  const std::string sim = "--sim-chip at89s52 --chip at89s52 ";
  WriteFile("p.bin", Pattern(8192));
  WriteFile("q.bin", Pattern(8191) + "\x42");
  auto r = Torvane(sim + "--yes write p.bin");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = Torvane(sim + "--yes --no-erase write q.bin");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("its lock bits are set (lock mode 3 or 4)"), std::string::npos)
      << r.output;
  r = Torvane("--sim-chip at89s52 --chip auto read back.bin");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("lock bits hide its signature"), std::string::npos) << r.output;
  // Its flash reads as blank: a read or verify says the chip is protected
  // rather than saving or comparing the blank bytes, at either pace.
  for (const char* command : {"read back.bin", "--fast --crystal 12 read back.hex", "verify p.bin",
                              "--fast verify p.bin"}) {
    r = Torvane(sim + command);
    EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.output;
    EXPECT_NE(r.output.find("\nThe chip is protected (lock mode 4): its flash cannot be read "
                            "back. Erasing it clears the protection.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Finished reading"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Verify:"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(Path("back.bin")) ||
                 std::filesystem::exists(Path("back.hex")));
  }
  r = Torvane(sim + "--yes write q.bin");
  ASSERT_EQ(r.exitCode, 0) << "the erase clears the lock bits: " << r.output;
  r = Torvane(sim + "--yes erase");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A protected AT89S51/52 with the other one chosen: its lock bits hide its
// signature, so the erase goes ahead; the signature read after it names the
// chip, and the run says what happened and fails, for a write and for an
// erase alone.
TEST_F(ChipCommand, AnErasedLockedChipOfTheOtherKindIsNamedAndFails) {
  struct Case {
    const char* inSocket;
    const char* chosen;
    const char* command;
    const char* text;
  };
  const Case cases[] = {
      {"at89s52", "at89s51", "--yes write",
       "The chip was erased: its lock bits hid its signature. Its signature is now 1E 52 06, an "
       "AT89S52, not the AT89S51 chosen; nothing was written."},
      {"at89s52", "at89s51", "--yes erase", "Its signature is now 1E 52 06, an AT89S52"},
      {"at89s51", "at89s52", "--yes write",
       "Its signature is now 1E 51 06, an AT89S51, not the AT89S52 chosen"},
      {"at89s51", "at89s52", "--yes erase", "Its signature is now 1E 51 06, an AT89S51"},
  };
  WriteFile("p.bin", Pattern(8192));
  WriteFile("q.bin", Pattern(4096));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inSocket) + " " + c.command);
    const std::string socket = std::string("--sim-chip ") + c.inSocket + " ";
    // A binary image of each chip's whole code flash.
    const auto image = [](const std::string& chip) {
      return chip == "at89s52" ? "p.bin" : "q.bin";
    };
    auto r = Torvane(socket + "--chip " + c.inSocket + " --yes write " + image(c.inSocket));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string command = c.command;
    r = Torvane(socket + "--chip " + c.chosen + " " + command +
                (command == "--yes write" ? std::string(" ") + image(c.chosen) : ""));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Chip erase procedure finished."), std::string::npos) << r.output;
  }
}

// A chip that takes the page read in the other form (30 AH AL) answers each
// byte one place late: the byte reads of the first page's ends catch it, and
// the rest is read byte by byte, so the file and the comparison are right.
TEST_F(ChipCommand, APageReadThatDisagreesWithByteReadsFallsBackToThem) {
  for (const char* chip : {"at89s51", "at89s52"}) {
    SCOPED_TRACE(chip);
    const std::size_t size = std::string(chip) == "at89s51" ? 4096 : 8192;
    const std::string sim = std::string("--sim-chip ") + chip + " --chip " + chip + " ";
    WriteFile("p.bin", Pattern(size));
    ASSERT_EQ(Torvane(sim + "--yes --no-protect write p.bin").exitCode, 0);
    const std::string other = sim + "--sim-fault page-read-low-byte --fast --crystal 12 ";
    auto r = Torvane(other + "read back.bin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\nThe page read's bytes at 0x0000 differ from the same bytes read "
                            "singly: read the rest byte by byte.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile("back.bin"), Pattern(size));
    r = Torvane(other + "verify p.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The datasheet's form passes the check: no note.
    r = Torvane(sim + "--fast --crystal 12 read back.bin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("page read"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile("back.bin"), Pattern(size));
  }
}

TEST_F(ChipCommand, AutoCannotTellAnAt89s8252AndWritesNothing) {
  WriteFile("p.hex", ":0100000055AA\n:00000001FF\n");
  auto r = Torvane("--yes --no-protect write p.hex");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The fast probe keeps the slowest chip's limits: the AT89S8252 sees no
  // SCK phase shorter than its 20 periods.
  for (const char* pace : {"", "--fast --crystal 12 ", "--fast --crystal 20 --sim-crystal 20 "}) {
    r = Torvane(std::string("--chip auto ") + pace + "--yes write p.hex");
    EXPECT_EQ(r.exitCode, 1) << pace << r.output;
    EXPECT_NE(r.output.find("no signature to read: give --chip at89s8252"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("timing violation"), std::string::npos) << pace << r.output;
    EXPECT_EQ(r.output.find("Chip erase"), std::string::npos) << r.output;
  }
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

// The hint after a slow job estimates the fast job from the chip's own
// frames, bit and write cycle (the AT89S8252's figures as they were).
TEST(ChipFastHint, EstimatesEachChipAtItsOwnPace) {
  using torvane::ChipId;
  struct Case {
    ChipId chip;
    std::size_t bytes;
    bool writing;
    std::uint32_t hz;
    const char* about;
  };
  const Case cases[] = {
      {ChipId::At89s8252, 2112, true, 3'000'000, "about 7 s"},
      {ChipId::At89s8252, 8192, true, 12'000'000, "about 22 s"},
      {ChipId::At89s52, 8192, true, 12'000'000, "about 5 s"},
      {ChipId::At89s51, 4096, true, 3'000'000, "about 4 s"},
  };
  for (const Case& c : cases) {
    const std::string hint = torvane::FastModeHint(60'000'000'000, c.bytes, c.writing, c.hz,
                                                   torvane::ChipModelFor(c.chip));
    EXPECT_NE(hint.find(c.about), std::string::npos) << hint;
  }
}

// Intel HEX of the first n bytes of Pattern, 16 to a record.
std::string PatternHex(std::size_t n) {
  const std::string bytes = Pattern(n);
  std::string hex;
  char text[32];
  for (std::size_t at = 0; at < n; at += 16) {
    const std::size_t count = std::min<std::size_t>(16, n - at);
    unsigned sum = static_cast<unsigned>(count + (at >> 8) + (at & 0xFF));
    std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(count),
                  static_cast<unsigned>(at));
    hex += text;
    for (std::size_t i = 0; i < count; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[at + i]);
      sum += b;
      std::snprintf(text, sizeof text, "%02X", b);
      hex += text;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    hex += text;
  }
  return hex + ":00000001FF\n";
}

// A --trace file played back, write by write at its times, into a fresh
// simulated chip of the given kind: the chip's timing rules judge the trace
// as they judge a live job, and its frames show how the trace was clocked.
struct PlayedTrace {
  std::size_t violations = 0;
  std::string firstViolation;
  std::vector<std::array<std::uint8_t, 4>> frames;
};

PlayedTrace PlayBack(const std::string& trace, torvane::ChipId id, bool fast) {
  using namespace torvane;
  VirtualClock clock;
  SimulatedChip chip(clock);
  chip.SetModel(id);
  SimulatedPort port(chip);
  std::string error;
  port.Claim({0x378, CableVariant::Wire, !fast}, error);
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double us = 0;
    std::string kind;
    unsigned address = 0, value = 0;
    if (!(fields >> us >> kind >> std::hex >> address >> value) || kind != "W") continue;
    const auto at = static_cast<std::int64_t>(us * 1000.0 + 0.5) + 1'000'000'000;
    if (at > clock.NowNs()) clock.Advance(at - clock.NowNs());
    port.WritePort(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(value));
  }
  port.Release();
  PlayedTrace played{chip.ViolationCount(), "", chip.WideFrames()};
  if (!chip.Violations().empty()) played.firstViolation = chip.Violations().front().what;
  return played;
}

// The trace of a 4-byte-instruction job: 4-byte frames (the enable answered
// in the fourth byte, the writes with their address and data), and no rule of
// the chip broken, at both paces, as for the AT89S8252's 3-byte frames.
TEST_F(ChipCommand, TracesOfEveryChipPassTheChipsRulesInTheirOwnFrames) {
  struct Case {
    torvane::ChipId chip;
    const char* option;
    bool fast;
    std::size_t bytes;
  };
  const Case cases[] = {
      {torvane::ChipId::At89s52, "at89s52", true, 300},
      {torvane::ChipId::At89s51, "at89s51", true, 300},
      {torvane::ChipId::At89s8252, "at89s8252", false, 300},
      {torvane::ChipId::At89s8252, "at89s8252", true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.fast ? " fast" : ""));
    const torvane::ChipModel& m = torvane::ChipModelFor(c.chip);
    WriteFile("p.hex", PatternHex(c.bytes));
    const std::string pace = c.fast ? "--fast --crystal 12 " : "";
    const auto r = Torvane(std::string("--sim-chip ") + c.option + " --chip " + c.option + " " +
                           pace + "--no-data --no-protect --yes --trace t.log write p.hex");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const PlayedTrace played = PlayBack(ReadFile("t.log"), c.chip, c.fast);
    EXPECT_EQ(played.violations, 0u) << played.firstViolation;
    // Each code write by its address; a fast Write after the erase leaves
    // out the bytes that are to stay 0xFF.
    const bool opcodeFirst = m.form == torvane::FrameForm::OpcodeFirst;
    std::map<unsigned, std::uint8_t> written;
    for (const auto& f : played.frames) {
      if (opcodeFirst ? f[0] != m.writeCode : (f[0] & 0x07) != m.writeCode) continue;
      const unsigned high = opcodeFirst ? f[1] & m.codeHighMask : f[0] >> 3;
      written[high << 8 | (opcodeFirst ? f[2] : f[1])] = opcodeFirst ? f[3] : f[2];
    }
    const std::string bytes = Pattern(c.bytes);
    for (unsigned a = 0; a < c.bytes; ++a) {
      const auto b = static_cast<std::uint8_t>(bytes[a]);
      if (c.fast && b == 0xFF) continue;
      ASSERT_EQ(written.count(a), 1u) << a;
      EXPECT_EQ(written[a], b) << a;
    }
  }
}

}  // namespace
