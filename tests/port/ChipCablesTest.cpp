// SPDX-License-Identifier: GPL-2.0-or-later
// Every cable runs every chip: the AT89S51 and AT89S52 written and read back
// at both paces through the simulated port, ppdev over a fake kernel and the
// GPIO cable over the fake libgpiod, both cable layouts, within the chip's
// timing rules, and the port sees the chip's 4-byte frames.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "port/gpio/GpioPort.h"
#include "port/ppdev/PpdevPort.h"
#include "tests/support/FakeGpiod.h"
#include "tests/support/PpdevFront.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using testing::FakeGpioBoard;
using testing::PpdevFront;
using testing::RecordingPort;

// The GPIO cable on the Raspberry Pi header's SPI0 pins, wired to the chip;
// in Driver Mode through an inverting buffer.
constexpr unsigned kMosi = 10, kSck = 11, kRst = 25, kMiso = 9;

struct GpioFront {
  explicit GpioFront(bool driverCable) : driver(driverCable) {
    board.Reset();
    board.AddChip("gpiochip0", 54, "pinctrl-bcm2711");
    board.OnOutputs([this](const std::vector<int>& levels) {
      chip.DriveLines((levels[kMosi] != 0) != driver, (levels[kSck] != 0) != driver,
                      (levels[kRst] != 0) != driver);
    });
    board.OnInput(
        [this](unsigned offset) { return offset == kMiso && chip.SampleMiso() != driver ? 1 : 0; });
  }
  ~GpioFront() {
    gpio.Release();
    board.Reset();
  }
  PortAccess& LinkPort() { return port; }

  bool driver;
  FakeGpioBoard& board = FakeGpioBoard::Board();
  VirtualClock clock;
  SimulatedChip chip{clock};
  GpioPort gpio{GpioLines{"gpiochip0", kMosi, kSck, kRst, kMiso}};
  RecordingPort port{clock, &gpio};
};

enum class Backend { SimulatedPort, Ppdev, Gpio };

struct CableChip {
  const char* name;
  Backend backend;
  bool driver;
  ChipId chip;
};
void PrintTo(const CableChip& c, std::ostream* os) {
  *os << c.name;
}

// Never 0xFF, so that the fast Write after the erase writes every byte.
std::uint8_t Pattern(unsigned a) {
  return static_cast<std::uint8_t>((a * 53 + 11) % 255);
}

// Two whole pages and a few bytes: the fast Read takes the pages in page
// frames and the rest byte by byte.
constexpr unsigned kBytes = 520;

// The clocks in the recorded port writes, in either layout: writes that
// raise SCK and change nothing else (the idle levels move several lines).
std::size_t SckRises(const RecordingPort& port, bool driver) {
  const PinMap& pins = PinMapFor(driver ? CableVariant::Driver : CableVariant::Wire);
  std::size_t rises = 0;
  std::optional<std::uint8_t> last;
  for (const auto& e : port.Events()) {
    if (!e.write) continue;
    const bool high = ((e.value & pins.sckMask) != 0) != pins.inverted;
    rises += last && (*last ^ e.value) == pins.sckMask && high;
    last = e.value;
  }
  return rises;
}

template <typename Front>
void RoundTrip(const CableChip& c, bool fastPace) {
  SCOPED_TRACE(fastPace ? "fast" : "normal");
  testing::RigOn<Front> rig(c.driver);
  const ChipModel& model = ChipModelFor(c.chip);
  rig.chip.SetModel(c.chip);
  rig.request.chip = c.chip;
  rig.fast.On = fastPace;
  rig.fast.CrystalHz = 12'000'000;
  rig.image.SetLayout({model.codeSize, 0});
  // The simulated port learns the pace from its claim; ppdev's and the GPIO
  // lines' claims carry none, so the chip is told here.
  if constexpr (requires { rig.kernel; }) rig.kernel.normalTiming = !fastPace;
  if constexpr (requires { rig.gpio; }) rig.chip.ExpectProgramWaits(!fastPace);
  for (unsigned a = 0; a < kBytes; ++a) rig.image.Set(a, Pattern(a));

  ASSERT_TRUE(rig.chipOps.Erase(rig.Request()).Ok());
  rig.chip.ClearFrames();
  rig.port.Clear();
  const OpResult write = rig.chipOps.Write(Memory::Code, kBytes, 0, rig.Request());
  ASSERT_TRUE(write.Ok()) << static_cast<int>(write.outcome) << " " << write.portError;
  for (unsigned a = 0; a < kBytes; ++a) ASSERT_EQ(rig.chip.Code(a), Pattern(a)) << a;

  // The Write's frames as the chip took them from the lines, all 32 clocks
  // long: enables, the three signature reads, each byte's write with its
  // address and data, and reads of the bytes (read first without an erase
  // in the job, then the read-back or the polls of a fast write).
  const auto frames = rig.chip.WideFrames();
  EXPECT_EQ(SckRises(rig.port, c.driver), 32 * frames.size());
  std::size_t writes = 0, reads = 0, signatures = 0;
  for (const auto& f : frames) {
    reads += f[0] == model.readCode;
    signatures += f[0] == model.readSignature;
    if (f[0] != model.writeCode) continue;
    EXPECT_EQ(f[1], (writes >> 8) & model.codeHighMask);
    EXPECT_EQ(f[2], writes & 0xFF);
    EXPECT_EQ(f[3], Pattern(static_cast<unsigned>(writes)));
    ++writes;
  }
  EXPECT_EQ(writes, kBytes);
  EXPECT_EQ(signatures, 3u);
  EXPECT_GE(reads, (fastPace ? 2 : 1) * kBytes);
  EXPECT_EQ(rig.chip.EnableFrameCount() + signatures + writes + reads, frames.size());

  rig.image.FillAll(0x00);
  ASSERT_TRUE(rig.chipOps.Read(Memory::Code, kBytes, 0, rig.Request()).Ok());
  for (unsigned a = 0; a < kBytes; ++a) ASSERT_EQ(rig.image.Get(a), Pattern(a)) << a;
  EXPECT_EQ(rig.chip.ViolationCount(), 0u)
      << (rig.chip.Violations().empty() ? "" : rig.chip.Violations().front().what);
}

class ChipOnEveryCable : public ::testing::TestWithParam<CableChip> {};

TEST_P(ChipOnEveryCable, WritesAndReadsBackInFourByteFramesWithinTheChipsRules) {
  const CableChip& c = GetParam();
  for (bool fastPace : {false, true}) {
    switch (c.backend) {
      case Backend::SimulatedPort:
        RoundTrip<testing::SimulatedFront>(c, fastPace);
        break;
      case Backend::Ppdev:
        RoundTrip<PpdevFront>(c, fastPace);
        break;
      case Backend::Gpio:
        RoundTrip<GpioFront>(c, fastPace);
        break;
    }
  }
}

// The direct-I/O backend is the same register path as the simulated port
// (outb and inb on the data and status registers), so the simulated port
// stands in for it.
INSTANTIATE_TEST_SUITE_P(
    CablesAndChips, ChipOnEveryCable,
    ::testing::Values(
        CableChip{"SimulatedWireAt89s51", Backend::SimulatedPort, false, ChipId::At89s51},
        CableChip{"SimulatedDriverAt89s51", Backend::SimulatedPort, true, ChipId::At89s51},
        CableChip{"SimulatedWireAt89s52", Backend::SimulatedPort, false, ChipId::At89s52},
        CableChip{"SimulatedDriverAt89s52", Backend::SimulatedPort, true, ChipId::At89s52},
        CableChip{"PpdevWireAt89s51", Backend::Ppdev, false, ChipId::At89s51},
        CableChip{"PpdevDriverAt89s52", Backend::Ppdev, true, ChipId::At89s52},
        CableChip{"PpdevWireAt89s52", Backend::Ppdev, false, ChipId::At89s52},
        CableChip{"GpioWireAt89s51", Backend::Gpio, false, ChipId::At89s51},
        CableChip{"GpioDriverAt89s52", Backend::Gpio, true, ChipId::At89s52},
        CableChip{"GpioWireAt89s52", Backend::Gpio, false, ChipId::At89s52}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvane
