// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO cable against the fake libgpiod, wired to the simulated chip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include "app/Jobs.h"
#include "chip/ChipOperations.h"
#include "chip/ChipProtocol.h"
#include "clock/VirtualClock.h"
#include "core/Settings.h"
#include "image/ImageBuffer.h"
#include "port/gpio/GpioPort.h"
#include "sim/SimulatedChip.h"
#include "tests/support/FakeGpiod.h"
#include "tests/support/JobRig.h"
#include "tests/support/RecordingInterface.h"
#include "tests/support/RecordingPort.h"

namespace torvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeGpioBoard;

// The Raspberry Pi header's SPI0 pins: MOSI GPIO10, SCK GPIO11, MISO GPIO9,
// and GPIO25 for RST.
constexpr unsigned kMosi = 10, kSck = 11, kRst = 25, kMiso = 9;
GpioLines PiLines() {
  return {"gpiochip0", kMosi, kSck, kRst, kMiso};
}

// The whole link down to the simulated chip through the GPIO cable, on
// virtual time. In Driver Mode an inverting buffer sits between the header
// and the chip, both ways.
struct GpioFront {
  GpioFront(bool driverCable, GpioLines lines) : driver(driverCable), gpio(std::move(lines)) {}
  PortAccess& LinkPort() { return port; }

  bool driver;
  FakeGpioBoard& board = FakeGpioBoard::Board();
  std::optional<std::size_t> unplugAfter;
  std::size_t outputCalls = 0;
  VirtualClock clock;
  SimulatedChip chip{clock};
  GpioPort gpio;
  testing::RecordingPort port{clock, &gpio};
};

struct GpioRig : testing::RigOn<GpioFront> {
  explicit GpioRig(bool driverCable = false, GpioLines lines = PiLines())
      : RigOn(driverCable, std::move(lines)) {
    board.Reset();
    board.AddChip("gpiochip0", 54, "pinctrl-bcm2711");
    board.OnOutputs([this](const std::vector<int>& levels) {
      ++outputCalls;
      if (unplugAfter && outputCalls == *unplugAfter) board.Unplug();
      chip.DriveLines((levels[kMosi] != 0) != driver, (levels[kSck] != 0) != driver,
                      (levels[kRst] != 0) != driver);
    });
    board.OnInput(
        [this](unsigned offset) { return offset == kMiso && chip.SampleMiso() != driver ? 1 : 0; });
  }
  ~GpioRig() {
    gpio.Release();
    board.Reset();
  }

  bool AllGivenBack() const { return board.RequestedLines() == 0 && board.OpenChips() == 0; }
  std::string LastStatus() const {
    const auto statuses = ui.CallsStartingWith("status: ");
    return statuses.empty() ? "" : statuses.back();
  }
};

// One claim: the chip opened, the outputs and MISO requested, then given
// back in the opposite order.
std::vector<std::string> ClaimAndRelease(const std::string& startLevels) {
  return {"open gpiochip0",
          "request output 10,11,25 = " + startLevels + " by torvane",
          "request input 9 by torvane",
          "release 10,11,25",
          "release 9",
          "close gpiochip0"};
}

struct FullRun {
  const char* name;
  bool driver;
  std::int64_t callCostNs;  // what each set or get takes, as a system call
};
void PrintTo(const FullRun& c, std::ostream* os) {
  *os << c.name;
}

class GpioCableFullRun : public ::testing::TestWithParam<FullRun> {};

TEST_P(GpioCableFullRun, WritesAndReadsBackWithoutTimingViolation) {
  GpioRig rig(GetParam().driver);
  rig.board.SetCallCost(&rig.clock, GetParam().callCostNs);
  rig.Record.Set(Settings::AutoChipProtect, 0);  // the read-back needs an open chip
  const auto written = [](unsigned a) { return static_cast<std::uint8_t>(a * 7 + 3); };
  for (unsigned a = 0; a < ImageBuffer::kSize; ++a) rig.image.Set(a, written(a));

  const std::int64_t start = rig.clock.NowNs();
  rig.Run(WriteJob);
  for (unsigned a = 0; a < 2048; ++a) ASSERT_EQ(rig.chip.Code(a), written(a)) << a;
  for (unsigned a = 0; a < 64; ++a) ASSERT_EQ(rig.chip.Data(a), written(2048 + a)) << a;
  EXPECT_THAT(rig.ui.CallsStartingWith("status: Finished"),
              ElementsAre("status: Finished writing 2048 code words to program flash.",
                          "status: Finished writing 64 bytes to data EEProm.",
                          "status: Finished writing 64 bytes to data EEProm."));

  rig.image.FillAll(0x00);
  rig.Run(ReadJob);
  for (unsigned a = 0; a < ImageBuffer::kSize; ++a) ASSERT_EQ(rig.image.Get(a), written(a)) << a;
  EXPECT_EQ(rig.LastStatus(), "status: Finished reading 64 bytes from data EEProm.");
  EXPECT_TRUE(rig.ui.CallsStartingWith("error box").empty());
  // The calls' own time comes on top of the waits, never instead of them.
  const std::int64_t elapsed = rig.clock.NowNs() - start;
  if (GetParam().callCostNs == 0)
    EXPECT_EQ(elapsed, rig.clock.TotalWaitedNs());
  else
    EXPECT_GT(elapsed, rig.clock.TotalWaitedNs());
  EXPECT_EQ(rig.chip.ViolationCount(), 0u)
      << (rig.chip.Violations().empty() ? "" : rig.chip.Violations().front().what);

  // A Write job (erase, code, data) and a Read job (code, data): each job
  // holds one claim from its first step to its last, and gives it back. The
  // idle value 0x80 leaves the three outputs low, so the second claim starts
  // them low too.
  std::vector<std::string> expected;
  for (int job = 0; job < 2; ++job) {
    const auto claim = ClaimAndRelease("0,0,0");
    expected.insert(expected.end(), claim.begin(), claim.end());
  }
  EXPECT_EQ(rig.board.Log(), expected);
  EXPECT_TRUE(rig.AllGivenBack());
  // Each latch write is one bulk set, each status read one get.
  std::size_t writes = 0, reads = 0;
  for (const auto& event : rig.port.Events()) (event.write ? writes : reads)++;
  EXPECT_EQ(rig.board.SetCalls(), writes);
  EXPECT_EQ(rig.board.GetCalls(), reads);
}

INSTANTIATE_TEST_SUITE_P(Cables, GpioCableFullRun,
                         ::testing::Values(FullRun{"WireMode", false, 0},
                                           FullRun{"DriverMode", true, 0},
                                           // Slow accesses only lengthen the waits.
                                           FullRun{"DriverModeSlowCalls", true, 20'000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GpioCable, LatchBitsDriveTheLinesInOneCall) {
  GpioRig rig;
  std::vector<std::string> seen;  // "MOSI SCK RST" per call
  rig.board.OnOutputs([&](const std::vector<int>& levels) {
    seen.push_back(std::to_string(levels[kMosi]) + std::to_string(levels[kSck]) +
                   std::to_string(levels[kRst]));
  });
  int miso = 1;
  rig.board.OnInput([&](unsigned offset) { return offset == kMiso ? miso : 0; });

  std::string error;
  ASSERT_TRUE(rig.gpio.Claim({0x278}, error)) << error;
  ASSERT_TRUE(rig.gpio.Claim({0x278}, error)) << "a second claim keeps the lines";
  for (std::uint8_t value : {0x87, 0x07, 0x02, 0x04, 0x01, 0x80}) rig.gpio.WritePort(0x278, value);
  rig.gpio.WritePort(0x279, 0x07);  // not the data register: no line moves
  EXPECT_THAT(seen, ElementsAre("000", "111", "111", "001", "010", "100", "000"));
  EXPECT_EQ(rig.board.SetCalls(), 6u);

  rig.gpio.WritePort(0x278, 0x05);
  EXPECT_EQ(rig.gpio.ReadPort(0x279), 0x20) << "MISO high: bit 5 alone";
  miso = 0;
  EXPECT_EQ(rig.gpio.ReadPort(0x279), 0x00);
  EXPECT_EQ(rig.gpio.ReadPort(0x278), 0x05) << "the data register reads back";

  // Claimed again, the outputs start where they were left: MOSI and SCK high.
  rig.gpio.Release();
  ASSERT_TRUE(rig.gpio.Claim({0x278}, error)) << error;
  rig.gpio.Release();
  const auto log = rig.board.Log();
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[7], "request output 10,11,25 = 1,1,0 by torvane");
  EXPECT_TRUE(rig.AllGivenBack());
}

struct ClaimFailure {
  const char* name;
  GpioLines lines;
  std::function<void(FakeGpioBoard&)> setUp;
  const char* text;
};
void PrintTo(const ClaimFailure& c, std::ostream* os) {
  *os << c.name;
}

class GpioCableClaimFailure : public ::testing::TestWithParam<ClaimFailure> {};

TEST_P(GpioCableClaimFailure, SaysWhatToDoAndTouchesNothing) {
  const ClaimFailure& c = GetParam();
  GpioRig rig(false, c.lines);
  if (c.setUp) c.setUp(rig.board);
  rig.ops.EraseChip();
  EXPECT_THAT(rig.ui.CallsStartingWith("error box: "),
              ElementsAre(std::string("error box: Fatal error:\n\n") + c.text + "\n\n"));
  EXPECT_EQ(rig.LastStatus(), std::string("status: ") + c.text);
  EXPECT_TRUE(rig.protocol.PortUnavailable);
  EXPECT_NE(rig.protocol.OperationFailed, false);
  EXPECT_EQ(rig.board.SetCalls(), 0u);
  EXPECT_EQ(rig.chip.FrameCount(), 0u);
  EXPECT_TRUE(rig.AllGivenBack());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GpioCableClaimFailure,
    ::testing::Values(
        ClaimFailure{"NoSuchChip",
                     {"gpiochip9", 1, 2, 3, 4},
                     nullptr,
                     "No GPIO chip gpiochip9: `gpiodetect` lists the chips"},
        ClaimFailure{"NotAGpioChip",
                     {"/dev/null", 1, 2, 3, 4},
                     [](FakeGpioBoard& b) { b.FailOpen(ENOTTY); },
                     "/dev/null is not a GPIO chip: `gpiodetect` lists the chips"},
        ClaimFailure{"NoPermission", PiLines(), [](FakeGpioBoard& b) { b.FailOpen(EACCES); },
                     "No permission to use gpiochip0: join the group of /dev/gpiochip0 (often "
                     "gpio) or add a udev rule"},
        ClaimFailure{"OutputUsedByADriver", PiLines(),
                     [](FakeGpioBoard& b) { b.HoldLine("gpiochip0", 10, "spi0"); },
                     "line 10 of gpiochip0 is used by spi0: disable that driver or pick other "
                     "lines"},
        ClaimFailure{"OutputUsedByNobodyNamed", PiLines(),
                     [](FakeGpioBoard& b) { b.HoldLine("gpiochip0", 25, ""); },
                     "line 25 of gpiochip0 is in use: stop the program or driver that holds it "
                     "or pick other lines"},
        // The outputs are already requested when MISO turns out to be taken.
        ClaimFailure{"MisoUsedByADriver", PiLines(),
                     [](FakeGpioBoard& b) { b.HoldLine("gpiochip0", 9, "w1-gpio"); },
                     "line 9 of gpiochip0 is used by w1-gpio: disable that driver or pick other "
                     "lines"},
        ClaimFailure{"NoSuchLine",
                     {"gpiochip0", 10, 11, 60, 9},
                     nullptr,
                     "gpiochip0 has no line 60 (its lines are 0 to 53): `gpioinfo gpiochip0` "
                     "lists them"},
        ClaimFailure{"ChipByPathNamedByKernelName",
                     {"/dev/gpiochip0", 10, 11, 25, 54},
                     nullptr,
                     "gpiochip0 has no line 54 (its lines are 0 to 53): `gpioinfo gpiochip0` "
                     "lists them"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpioCable, MisoTakenGivesTheOutputsBackAtOnce) {
  GpioRig rig;
  rig.board.HoldLine("gpiochip0", kMiso, "w1-gpio");
  std::string error;
  EXPECT_FALSE(rig.gpio.Claim({0x378}, error));
  EXPECT_THAT(rig.board.Log(), ElementsAre("open gpiochip0",
                                           "request output 10,11,25 = 0,0,0 by "
                                           "torvane",
                                           "release 10,11,25", "close gpiochip0"));
}

struct ChipFailure {
  const char* name;
  SimFaults faults;
  std::optional<std::size_t> unplugAfter;  // output calls before the cable goes
  bool write;
  bool errorBox;  // the chip stopped answering or the cable went: the box comes up
  const char* status;
  bool cableLost = false;  // counts as a port error (exit 2), not a chip failure
};
void PrintTo(const ChipFailure& c, std::ostream* os) {
  *os << c.name;
}

class GpioCableChipFailure : public ::testing::TestWithParam<ChipFailure> {};

TEST_P(GpioCableChipFailure, GivesTheLinesBack) {
  const ChipFailure& c = GetParam();
  GpioRig rig;
  rig.chip.SetFaults(c.faults);
  rig.unplugAfter = c.unplugAfter;
  rig.Record.Set(Settings::AutoChipErase, 0);
  rig.Record.Set(Settings::AutoChipProtect, 0);
  rig.Run(c.write ? WriteJob : ReadJob);
  EXPECT_EQ(rig.LastStatus(), std::string("status: ") + c.status);
  EXPECT_EQ(rig.ui.CallsStartingWith("error box: ").size(), c.errorBox ? 1u : 0u);
  EXPECT_NE(rig.protocol.FailureCount, 0u);
  EXPECT_EQ(rig.protocol.PortUnavailable, c.cableLost);
  EXPECT_TRUE(rig.AllGivenBack());
  const auto log = rig.board.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "close gpiochip0");
}

SimFaults NoChip() {
  SimFaults f;
  f.noChip = SimFaults::NoChip::MisoLow;
  return f;
}
SimFaults BadCell() {
  SimFaults f;
  f.badCodeCell = 100;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GpioCableChipFailure,
    ::testing::Values(ChipFailure{"NoAnswer", NoChip(), std::nullopt, false, true,
                                  "Could not initialize device !!!"},
                      ChipFailure{"VerifyMismatch", BadCell(), std::nullopt, true, false,
                                  "Error writing code word #100 to program flash."},
                      // A USB expander pulled out halfway through the code flash: the first
                      // failed call stops the read and names the chip and the error.
                      ChipFailure{"CableGone", SimFaults{}, 50'000, false, true,
                                  "The port gpiochip0 failed while reading the MISO line: No such "
                                  "device (ENODEV, errno 19). The operation was stopped; check "
                                  "the cable, the adapter and gpiochip0, then try again.",
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvane
