// SPDX-License-Identifier: GPL-2.0-or-later
// write --repeat on the simulated chip, its socket worked through its file:
// one chip after another, each seen taken out and another put in, and
// Ctrl+C ending the run between chips or after the chip under way.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "clock/VirtualClock.h"
#include "sim/SimulatedChip.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempFolder.h"

namespace torvane::testing {
namespace {

constexpr const char* kPrompt = "Put in the next chip (Ctrl+C ends)";

std::vector<std::string> RepeatArgs(std::vector<std::string> extra) {
  std::vector<std::string> args = {
      TORVANE_BINARY, "--simulate=chip.bin", "--sim-socket", "socket",
      "--fast",       "--no-protect",        "--yes",        "--repeat"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"write", "fw.hex"});
  return args;
}

struct RepeatCase {
  const char* what;
  std::vector<std::string> options;
  const char* outcome;  // each chip's: "done" or "failed"
  int exitCode;
  int firstSerial = 0;  // the first chip's number, 0 for none
};

class RepeatWriteTest : public ::testing::TestWithParam<RepeatCase> {};

// Three chips, two swaps, then Ctrl+C while the run waits for the fourth:
// a line per chip, a line of totals, the exit code of the chips.
TEST_P(RepeatWriteTest, WritesEachChipPutInUntilCtrlC) {
  const RepeatCase& c = GetParam();
  TempFolder folder;
  std::ofstream(folder / "fw.hex") << ":0400000012345678E8\r\n:00000001FF\r\n";
  PutInSocket(folder / "socket", "chip1");
  std::vector<std::string> options = c.options;
  options.push_back("--sim-time");
  SpawnedProgram run(folder / "", RepeatArgs(options));
  ASSERT_TRUE(run.Started());
  for (int chip = 2; chip <= 3; ++chip) {
    ASSERT_TRUE(run.AwaitText(kPrompt, chip - 1)) << run.Output();
    PutInSocket(folder / "socket", "chip" + std::to_string(chip));
  }
  ASSERT_TRUE(run.AwaitText(kPrompt, 3)) << run.Output();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), c.exitCode) << c.what << "\n" << run.Output();
  const std::string out = run.Output();
  for (int chip = 1; chip <= 3; ++chip) {
    std::string line = "#";
    line += std::to_string(chip) + " ";
    if (c.firstSerial != 0) line += "serial " + std::to_string(c.firstSerial + chip - 1) + " ";
    EXPECT_NE(out.find(line + c.outcome + ", "), std::string::npos)
        << c.what << ": chip " << chip << "\n"
        << out;
  }
  EXPECT_EQ(out.find("#4 "), std::string::npos) << out;
  const std::string totals = std::string("Chips written: ") +
                             (c.exitCode == 0 ? "3 done, 0 failed." : "0 done, 3 failed.") + "\n";
  ASSERT_GE(out.size(), totals.size());
  EXPECT_EQ(out.substr(out.size() - totals.size()), totals) << out;
  // The last chip holds the file, up to its bad cell.
  VirtualClock clock;
  SimulatedChip last(clock);
  std::string error;
  ASSERT_TRUE(last.LoadState(folder / "chip.bin", error)) << error;
  EXPECT_EQ(last.Code(0), 0x12);
  EXPECT_EQ(last.Code(1), 0x34);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, RepeatWriteTest,
    ::testing::Values(
        RepeatCase{"good chips", {}, "done", 0},
        RepeatCase{"a bad cell in every chip", {"--sim-fault", "bad-cell:code:2"}, "failed", 1},
        RepeatCase{"numbered chips",
                   {"--serial", "0x7FC:4", "--serial-file", "numbers", "--serial-start", "1000"},
                   "done",
                   0,
                   1000}));

// The last serial number ends the run after its chip, without Ctrl+C.
TEST(RepeatWrite, TheLastSerialNumberEndsTheRun) {
  TempFolder folder;
  std::ofstream(folder / "fw.hex") << ":0400000012345678E8\r\n:00000001FF\r\n";
  PutInSocket(folder / "socket", "chip1");
  SpawnedProgram run(folder / "",
                     RepeatArgs({"--sim-time", "--serial", "0x7FC:4", "--serial-file", "numbers",
                                 "--serial-start", "7", "--serial-last", "8"}));
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.AwaitText(kPrompt, 1)) << run.Output();
  PutInSocket(folder / "socket", "chip2");
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  const std::string out = run.Output();
  EXPECT_NE(out.find("#2 serial 8 done, "), std::string::npos) << out;
  EXPECT_NE(out.find("No serial number is left (the last is --serial-last 8): the run ends.\n"
                     "Chips written: 2 done, 0 failed.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(kPrompt, out.find("#2 ")), std::string::npos) << out;
}

// Ctrl+C while a chip is written (on the real clock, so there is time to
// send it) lets that chip be finished and ends the run there.
TEST(RepeatWrite, CtrlCInsideAChipEndsAfterIt) {
  TempFolder folder;
  std::ofstream(folder / "fw.hex") << ":0400000012345678E8\r\n:00000001FF\r\n";
  PutInSocket(folder / "socket", "chip1");
  SpawnedProgram run(folder / "", RepeatArgs({}));
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.AwaitText("Writing data to", 1)) << run.Output();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  const std::string out = run.Output();
  EXPECT_NE(out.find("wrote 4 bytes from fw.hex"), std::string::npos) << out;
  EXPECT_NE(out.find("#1 done, "), std::string::npos) << out;
  EXPECT_EQ(out.find(kPrompt), std::string::npos) << out;
  EXPECT_NE(out.find("Chips written: 1 done, 0 failed."), std::string::npos) << out;
}

}  // namespace
}  // namespace torvane::testing
