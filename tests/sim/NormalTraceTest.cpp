// SPDX-License-Identifier: GPL-2.0-or-later
// The normal (not fast) jobs drive the port exactly as they did before fast
// programming existed: each trace below is compared, byte for byte, through
// a digest taken from the program before the fast paths were added.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Jobs.h"
#include "chip/HostCable.h"
#include "clock/VirtualClock.h"
#include "core/TraceFile.h"
#include "port/TracingPort.h"
#include "port/lpt/LptLines.h"
#include "sim/SimulatedChip.h"
#include "tests/support/RecordingInterface.h"
#include "tests/support/TraceDigest.h"

namespace torvane {
namespace {

std::uint64_t Digest(const std::string& text) {
  return testing::FnvDigest(text);
}

struct TracedCase {
  const char* name;
  bool driverCable;
  bool code, data;
  const char* fault;  // empty for none
  bool write;
  std::uint64_t digest;
  std::size_t lines;
};
void PrintTo(const TracedCase& c, std::ostream* os) {
  *os << c.name;
}

// One job on virtual time through the trace, on a chip holding a pattern.
std::string TraceOf(const TracedCase& c) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("torvane-normal-trace-" + std::to_string(::getpid()) + "-" + c.name);
  {
    VirtualClock clock;
    SimulatedChip chip(clock);
    SimFaults faults;
    std::string error;
    if (*c.fault != '\0') {
      EXPECT_TRUE(ParseSimFault(c.fault, faults, error)) << error;
    }
    chip.SetFaults(faults);
    for (unsigned a = 0; a < 64; ++a) chip.SetData(a, static_cast<std::uint8_t>(a + 1));
    SimulatedPort simPort(chip);
    TracingPort port(simPort, clock);
    auto file = TraceFile::Open(path.string(), error);
    EXPECT_TRUE(file) << error;
    port.WriteTo(std::move(file));
    LptLines lines(port);
    HostCable cable(lines, clock);
    std::atomic<bool> stop{false};
    testing::RecordingInterface ui;
    StatusText status;
    OutcomeTally tally;
    ChipProtocol protocol(cable, stop);
    ImageBuffer image;
    for (unsigned a = 0; a < ImageBuffer::kSize; ++a)
      image.Set(a, static_cast<std::uint8_t>(a * 13));
    ChipOperations ops(protocol, image, {});
    std::atomic<bool> busy{true};
    JobContext job{ops, {status, ui, tally}, busy};
    // The defaults of the settings file: erase, protect and the question.
    JobRequest request;
    request.code = c.code;
    request.data = c.data;
    request.op.cable.variant = c.driverCable ? CableVariant::Driver : CableVariant::Wire;
    (c.write ? WriteJob : ReadJob)(job, request);
    EXPECT_EQ(chip.ViolationCount(), 0u);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream trace;
  trace << in.rdbuf();
  std::filesystem::remove(path);
  return trace.str();
}

class NormalTrace : public ::testing::TestWithParam<TracedCase> {};

TEST_P(NormalTrace, IsUnchanged) {
  const TracedCase& c = GetParam();
  const std::string trace = TraceOf(c);
  std::size_t lines = 0;
  for (char ch : trace) lines += ch == '\n';
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(Digest(trace), c.digest) << std::hex << Digest(trace);
}

INSTANTIATE_TEST_SUITE_P(Jobs, NormalTrace,
                         ::testing::Values(TracedCase{"WriteAllWire", false, true, true, "", true,
                                                      0xda32cf653f309478ull, 406692},
                                           TracedCase{"ReadDataDriver", true, false, true, "",
                                                      false, 0x12f20c23f0e4e376ull, 6345},
                                           TracedCase{"WriteBadCellDriver", true, true, true,
                                                      "bad-cell:code:5", true,
                                                      0x06558bfa49f891f8ull, 1650}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvane
