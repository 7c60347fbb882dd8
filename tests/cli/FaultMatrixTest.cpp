// The fault matrix on the command line: every failure reaches the user with
// its text and the right exit code, and no run hangs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/FaultMatrix.h"
#include "tests/support/RunShell.h"

namespace {

using torvane::testing::FaultMatrixRows;
using torvane::testing::FaultRow;
using torvane::testing::MatrixOp;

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

// The last line the run printed about the chip (a read's "Saved" line left
// out): the text the user is left with.
std::string LastReport(const std::string& output) {
  std::size_t end = output.size();
  for (;;) {
    while (end > 0 && output[end - 1] == '\n') --end;
    const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string line = output.substr(from, end - from);
    if (line.rfind("Saved ", 0) != 0 || from == 0) return line;
    end = from;
  }
}

TEST(FaultMatrix, CommandLine) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("torvane-matrix-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "fw.hex") << ":0400000012345678E8\r\n:00000001FF\r\n";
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

}  // namespace
