// SPDX-License-Identifier: GPL-2.0-or-later
// The AT89S51 and AT89S52 through the real firmware: the command line writes
// and verifies 4-byte-instruction chips over the bridge at both timings, and
// a chip of another signature stops a write before anything is written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge-sim/BridgeCli.h"
#include "tests/support/BridgeSimProcess.h"
#include "tests/support/RunShell.h"

namespace torvane::testing {
namespace {

// Intel HEX records of count bytes from address, 16 bytes a record.
std::string HexRecords(unsigned address, unsigned count, unsigned seed) {
  std::string out;
  char line[64];
  for (unsigned at = address; at < address + count; at += 16) {
    const unsigned n = std::min(16u, address + count - at);
    unsigned sum = n + (at >> 8) + (at & 0xFF);
    std::snprintf(line, sizeof line, ":%02X%04X00", n, at);
    out += line;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned byte = ((at + i) * 37 + seed) & 0xFF;
      sum += byte;
      std::snprintf(line, sizeof line, "%02X", byte);
      out += line;
    }
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += line;
  }
  return out;
}

struct ChipCase {
  const char* chip;
  const char* other;      // a chip of another signature
  const char* mismatch;   // what the stopped write says
  unsigned top;           // the last page's address
  const char* writePace;  // the first write's timing: "" normal, "--fast " fast
};

class BridgeChipsTest : public ::testing::TestWithParam<ChipCase> {};

// Each step is a run of torvane-cli on the bridge; the chip in the
// simulated socket keeps what the runs before wrote. One write is at the
// normal timing (the smaller chip's: its read-back of the whole flash takes
// most of the test's time in the simulator), the rest fast.
TEST_P(BridgeChipsTest, WritesAndVerifiesAtBothTimingsAndStopsOnAnotherSignature) {
  const ChipCase& c = GetParam();
  BridgeSimProcess sim(TORVANE_BRIDGE_SIM, {"--simulate=chip.bin", "--sim-chip", c.chip});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  // A few bytes at the bottom and in the last page: the high address byte
  // of the 4-byte frames is exercised, and the normal timing's write cycles
  // stay few.
  auto write = [&](const char* name, unsigned seed) {
    std::ofstream(sim.Folder() + "/" + name)
        << HexRecords(0x0010, 24, seed) + HexRecords(c.top + 0xF0, 8, seed) + ":00000001FF\n";
  };
  write("a.hex", 1);
  write("b.hex", 2);
  // Within both chips' flash, so that only the signature can stop it.
  std::ofstream(sim.Folder() + "/c.hex") << HexRecords(0x0010, 24, 3) + ":00000001FF\n";
  auto run = [&](const std::string& args) {
    return RunShell(CliOnBridge(sim, "--crystal 12 " + args + " </dev/null 2>&1"));
  };
  const std::string chip = std::string("--chip ") + c.chip + " ";
  struct Step {
    std::string args;
    int exitCode;
    const char* says;
  };
  const Step steps[] = {
      {chip + c.writePace + "--yes --no-protect write a.hex", 0, "wrote 32 bytes from a.hex"},
      {std::string("--chip ") + c.other + " --yes --no-protect write c.hex", 1, c.mismatch},
      // Nothing of c.hex reached the chip, and verify tells the two apart.
      {chip + "--fast verify a.hex", 0, nullptr},
      {chip + "--fast verify b.hex", 1, nullptr},
  };
  for (const Step& s : steps) {
    const ShellResult r = run(s.args);
    EXPECT_EQ(r.exitCode, s.exitCode) << s.args << ":\n" << r.output;
    if (s.says) {
      EXPECT_NE(r.output.find(s.says), std::string::npos) << s.args << ":\n" << r.output;
    }
  }
  const std::string report = sim.Stop();
  EXPECT_NE(report.find(" 0 timing violations"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Chips, BridgeChipsTest,
    ::testing::Values(ChipCase{"at89s52", "at89s51",
                               "1E 52 06 (an AT89S52), but AT89S51 (1E 51 06) was chosen", 0x1F00,
                               "--fast "},
                      ChipCase{"at89s51", "at89s52",
                               "1E 51 06 (an AT89S51), but AT89S52 (1E 52 06) was chosen", 0x0F00,
                               ""}),
    [](const auto& info) { return std::string(info.param.chip); });

// The board unplugged in the middle of a read: the program stops with the
// lost board's text and exit 2, and saves no file. The plug is pulled once
// the simulator's pin log shows the read well under way (64 KB of its some
// 2.5 MB).
TEST(BridgeChipsLostTest, AReadStopsAndSavesNothingWhenTheBoardGoesAway) {
  BridgeSimProcess sim(TORVANE_BRIDGE_SIM, {"--sim-pins=pins.txt"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  const std::string pins = sim.Folder() + "/pins.txt";
  std::atomic<bool> done{false};
  std::thread unplug([&] {
    // Within a minute, however slow the machine.
    for (int i = 0; i < 6000 && !done; ++i) {
      std::error_code ec;
      if (std::filesystem::file_size(pins, ec) > 64 * 1024 && !ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sim.Kill();
  });
  const ShellResult r = RunShell(CliOnBridge(sim, "read back.bin </dev/null 2>&1"));
  done = true;
  unplug.join();
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("is gone (unplugged or reset)"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(sim.Folder() + "/back.bin"));
}

// A write with a serial number and a log through the real firmware: the
// chip holds the number where it was asked for, and the log names the
// bridge's port.
TEST(BridgeChipsProductionTest, TheChipGetsItsNumberAndTheLogNamesTheBoard) {
  BridgeSimProcess sim(TORVANE_BRIDGE_SIM, {"--simulate=chip.bin"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  std::ofstream(sim.Folder() + "/fw.hex") << HexRecords(0x0010, 24, 1) + ":00000001FF\n";
  const ShellResult w = RunShell(CliOnBridge(sim,
                                             "--crystal 12 --fast --yes --no-protect --serial "
                                             "0x7F0:2:be --serial-file n.txt --serial-start 4660 "
                                             "--log log.jsonl write fw.hex </dev/null 2>&1"));
  ASSERT_EQ(w.exitCode, 0) << w.output;
  // 4660 is 0x1234, most significant byte first.
  std::ofstream(sim.Folder() + "/numbered.hex")
      << HexRecords(0x0010, 24, 1) + ":0207F0001234C1\n:00000001FF\n";
  const ShellResult v =
      RunShell(CliOnBridge(sim, "--crystal 12 --fast --no-data verify numbered.hex 2>&1"));
  EXPECT_EQ(v.exitCode, 0) << v.output;
  std::ifstream log(sim.Folder() + "/log.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  for (const std::string field : {"\"cable\":\"bridge\"", "\"serial\":4660",
                                  "\"serial_bytes\":\"12 34\"", "\"outcome\":\"done\""})
    EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
  EXPECT_NE(line.find("\"port\":\"" + sim.Port() + "\""), std::string::npos) << line;
  const std::string report = sim.Stop();
  EXPECT_NE(report.find(" 0 timing violations"), std::string::npos) << report;
}

}  // namespace
}  // namespace torvane::testing
