// SPDX-License-Identifier: GPL-2.0-or-later
// The fault matrix on the command line: every failure reaches the user with
// its text and the right exit code, and no run hangs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/FaultMatrix.h"
#include "tests/support/RunShell.h"

namespace {

using torvane::testing::FaultMatrixRows;
using torvane::testing::FaultRow;
using torvane::testing::MatrixOp;

// Intel HEX data records for code bytes 0..count-1, byte i holding i % 0x7F.
std::string FirstCodeBytesHex(unsigned count) {
  std::string out;
  char record[64];
  for (unsigned a = 0; a < count; a += 16) {
    unsigned sum = 0x10 + (a >> 8) + (a & 0xFF);
    int n = std::snprintf(record, sizeof record, ":10%04X00", a);
    for (unsigned i = a; i < a + 16; ++i) {
      n += std::snprintf(record + n, sizeof record - n, "%02X", i % 0x7F);
      sum += i % 0x7F;
    }
    std::snprintf(record + n, sizeof record - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += record;
  }
  return out;
}

std::string Command(const FaultRow& row) {
  switch (row.op) {
    case MatrixOp::Read:
      return "read out.hex";
    case MatrixOp::Write:
      return std::string("--yes ") + (row.protect ? "" : "--no-protect ") + "write fw.hex";
    case MatrixOp::Erase:
      return "erase";
    case MatrixOp::Protect:
      return "protect";
  }
  return "";
}

// The last line the run printed about the chip (the "Saved" and "wrote"
// summaries left out): the text the user is left with.
std::string LastReport(const std::string& output) {
  std::size_t end = output.size();
  for (;;) {
    while (end > 0 && output[end - 1] == '\n') --end;
    const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string line = output.substr(from, end - from);
    const bool summary = line.rfind("Saved ", 0) == 0 || line.rfind("wrote ", 0) == 0;
    if (!summary || from == 0) return line;
    end = from;
  }
}

TEST(FaultMatrix, CommandLine) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("torvane-matrix-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The first 256 code bytes, none of them 0xFF: a chip that vanishes while
  // they are written cannot pass their verify. Past the file the image is
  // 0xFF, which a missing chip in Wire Mode seems to hold.
  std::ofstream(dir / "fw.hex") << FirstCodeBytesHex(256) << ":00000001FF\r\n";
  for (const FaultRow& row : FaultMatrixRows()) {
    fs::remove(dir / "chip.bin");
    fs::remove(dir / "out.hex");
    const std::string command = "cd '" + dir.string() +
                                "' && timeout 60 '" TORVANE_BINARY
                                "' --simulate=chip.bin --sim-time --sim-fault " +
                                row.fault + (row.driverCable ? " --cable driver " : " ") +
                                Command(row) + " </dev/null 2>&1";
    const auto [exitCode, output] = torvane::testing::RunShell(command);
    const std::string name = std::string(row.fault) + " " + torvane::testing::OpName(row.op) +
                             (row.driverCable ? " driver" : "");
    EXPECT_EQ(exitCode, row.fails ? (row.portError ? 2 : 1) : 0) << name << "\n" << output;
    EXPECT_NE(LastReport(output).find(row.text), std::string::npos) << name << "\n" << output;
    EXPECT_EQ(output.find("Error: ") != std::string::npos, row.errorBox) << name << "\n" << output;
    if (row.op == MatrixOp::Read) {
      EXPECT_EQ(fs::exists(dir / "out.hex"), !row.fails) << name << ": a failed read saves no file";
    }
  }
  fs::remove_all(dir);
}

// Fast programming's count of written and matching bytes is a summary of
// work done: after a failure the error is the last text.
TEST(FaultMatrix, AFailedFastWriteEndsOnItsError) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("torvane-fast-matrix-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "fw.hex") << FirstCodeBytesHex(256) << ":00000001FF\r\n";
  struct Case {
    std::string options;
    std::string text;  // the last text holds this
  };
  std::vector<Case> cases = {
      {"--chip at89s52 --sim-chip at89s51", "Wrong chip in the socket: nothing was written."},
      {"--crystal 24", "timing violation(s)"},
  };
  for (const FaultRow& row : FaultMatrixRows())
    if (row.op == MatrixOp::Write && row.fails)
      cases.push_back({std::string("--sim-fault ") + row.fault +
                           (row.driverCable ? " --cable driver" : "") +
                           (row.protect ? "" : " --no-protect"),
                       ""});
  for (const Case& c : cases) {
    fs::remove(dir / "chip.bin");
    const std::string command = "cd '" + dir.string() +
                                "' && timeout 60 '" TORVANE_BINARY
                                "' --simulate=chip.bin --sim-time --fast --crystal 12 " +
                                c.options + " --yes write fw.hex </dev/null 2>&1";
    const auto [exitCode, output] = torvane::testing::RunShell(command);
    EXPECT_NE(exitCode, 0) << c.options << "\n" << output;
    const std::string last = LastReport(output);
    EXPECT_EQ(last.find("Fast programming:"), std::string::npos) << c.options << "\n" << output;
    EXPECT_NE(last.find(c.text), std::string::npos) << c.options << "\n" << output;
  }
  fs::remove_all(dir);
}

}  // namespace
