// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "port/PortErrors.h"
#include "tests/sim/SimRig.h"

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::SimRig;

struct StatusCase {
  const char* name;
  bool driverCable;
  SimFaults::NoChip miso;
  std::uint8_t status;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class SimPortStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SimPortStatus, CarriesMisoInBit5ThroughTheCable) {
  const StatusCase& c = GetParam();
  SimRig rig(c.driverCable);
  SimFaults faults;
  faults.noChip = c.miso;
  rig.chip.SetFaults(faults);
  std::string error;
  ASSERT_TRUE(rig.port.Claim({0x278, rig.request.cable.variant}, error));
  EXPECT_EQ(rig.port.ReadPort(0x279), c.status);
  // Only the claimed port answers.
  EXPECT_EQ(rig.port.ReadPort(0x379), 0xFF);
  rig.port.WritePort(0x378, 0x12);
  EXPECT_EQ(rig.port.DataRegister(0x378), 0);
  rig.port.WritePort(0x278, 0x34);
  EXPECT_EQ(rig.port.DataRegister(0x278), 0x34);
  rig.port.Release();
  EXPECT_EQ(rig.port.ReadPort(0x279), 0xFF);
}

// MISO high in Driver Mode reads as bit 5 clear; the other bits stay set.
INSTANTIATE_TEST_SUITE_P(
    SimCables, SimPortStatus,
    ::testing::Values(StatusCase{"WireHigh", false, SimFaults::NoChip::MisoHigh, 0x7F},
                      StatusCase{"WireLow", false, SimFaults::NoChip::MisoLow, 0x5F},
                      StatusCase{"DriverHigh", true, SimFaults::NoChip::MisoHigh, 0x5F},
                      StatusCase{"DriverLow", true, SimFaults::NoChip::MisoLow, 0x7F}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimPort, ClaimFailsWithTheTextsOfPpdev) {
  struct Case {
    SimFaults::PortFault fault;
    std::uint16_t base;
    std::string error;
  };
  const Case cases[] = {
      {SimFaults::PortFault::Missing, 0x378, PpdevOpenError("/dev/parport0", ENOENT)},
      {SimFaults::PortFault::Forbidden, 0x278, PpdevOpenError("/dev/parport1", EACCES)},
      {SimFaults::PortFault::Busy, 0x3BC, PpdevClaimError("/dev/parport2", ENXIO)},
  };
  for (const Case& c : cases) {
    SimRig rig;
    SimFaults faults;
    faults.port = c.fault;
    rig.chip.SetFaults(faults);
    std::string error;
    EXPECT_FALSE(rig.port.Claim({c.base}, error));
    EXPECT_EQ(error, c.error);
    rig.port.WritePort(c.base, 0x00);
    EXPECT_EQ(rig.port.DataRegister(c.base), 0);
  }
}

// A lost port fails every access after the N-th, as ppdev would with ENODEV:
// nothing reaches the chip, reads give 0xFF, and a new claim does not bring
// it back.
TEST(SimPort, LostPortFailsEveryAccessAfterTheNth) {
  SimRig rig;
  SimFaults faults;
  faults.portLostAfter = 2;
  rig.chip.SetFaults(faults);
  std::string error;
  ASSERT_TRUE(rig.port.Claim({0x278}, error));
  rig.port.WritePort(0x278, 0x82);
  EXPECT_NE(rig.port.ReadPort(0x279), 0xFF) << "the second access still works";
  EXPECT_FALSE(rig.port.AccessFailed(error));
  rig.port.WritePort(0x278, 0x80);
  EXPECT_EQ(rig.port.DataRegister(0x278), 0x82) << "the third access never happened";
  EXPECT_EQ(rig.port.ReadPort(0x279), 0xFF);
  ASSERT_TRUE(rig.port.AccessFailed(error));
  EXPECT_EQ(error,
            "The port /dev/parport1 failed while writing the data register: No such device "
            "(ENODEV, errno 19). The operation was stopped; check the cable, the adapter and "
            "/dev/parport1, then try again.");
  rig.port.Release();
  ASSERT_TRUE(rig.port.Claim({0x278}, error));
  EXPECT_FALSE(rig.port.AccessFailed(error)) << "a claim starts afresh";
  rig.port.WritePort(0x278, 0x87);
  EXPECT_TRUE(rig.port.AccessFailed(error));
  EXPECT_EQ(rig.port.DataRegister(0x278), 0x82);
}

class SimState : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("torvane-sim-" + std::to_string(::getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string PathOf(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(SimState, RoundTripKeepsContentsAndLockBits) {
  VirtualClock clock;
  SimulatedChip a(clock);
  a.SetCode(0, 0x01);
  a.SetCode(SimulatedChip::kCodeSize - 1, 0x02);
  a.SetData(SimulatedChip::kDataSize - 1, 0x03);
  a.SetLockBits(0x05);
  ASSERT_TRUE(a.Changed());
  std::string error;
  const std::string path = PathOf("chip.bin");
  ASSERT_TRUE(a.SaveState(path, error)) << error;
  EXPECT_FALSE(a.Changed());
  EXPECT_EQ(fs::file_size(path), 13u + 8192u + 2048u + 1u);

  SimulatedChip b(clock);
  ASSERT_TRUE(b.LoadState(path, error)) << error;
  EXPECT_FALSE(b.Changed());
  EXPECT_EQ(b.Code(0), 0x01);
  EXPECT_EQ(b.Code(SimulatedChip::kCodeSize - 1), 0x02);
  EXPECT_EQ(b.Code(1), 0xFF);
  EXPECT_EQ(b.Data(SimulatedChip::kDataSize - 1), 0x03);
  EXPECT_EQ(b.LockBits(), 0x05);
}

// A chip larger than the first form's 8192 and 2048 bytes: its memories
// grow, its file names their sizes, and a file of the first form still loads
// into it, the cells it does not hold blank.
TEST_F(SimState, ALargerChipKeepsItsSizesInItsFileAndStillLoadsTheFirstForm) {
  static constexpr ChipModel kLarger = [] {
    ChipModel m = ChipModelFor(ChipId::At89s8252);
    m.codeSize = 12288;
    m.dataSize = 4096;
    return m;
  }();
  VirtualClock clock;
  const std::string first = PathOf("first.bin");
  {
    SimulatedChip old(clock);
    old.SetCode(8191, 0x11);
    old.SetData(2047, 0x22);
    std::string error;
    ASSERT_TRUE(old.SaveState(first, error)) << error;
  }
  SimulatedChip a(clock);
  a.SetModel(kLarger);
  std::string error;
  ASSERT_TRUE(a.LoadState(first, error)) << error;
  EXPECT_EQ(a.Code(8191), 0x11);
  EXPECT_EQ(a.Data(2047), 0x22);
  EXPECT_EQ(a.Code(12287), 0xFF);
  EXPECT_EQ(a.Data(4095), 0xFF);
  a.SetCode(12287, 0x33);
  a.SetData(4095, 0x44);
  a.SetLockBits(0x03);
  const std::string sized = PathOf("sized.bin");
  ASSERT_TRUE(a.SaveState(sized, error)) << error;
  EXPECT_EQ(fs::file_size(sized), 13u + 8u + 12288u + 4096u + 1u);
  std::ifstream in(sized, std::ios::binary);
  std::string head(21, '\0');
  in.read(head.data(), 21);
  EXPECT_EQ(head, std::string("TORVANE-SIM2\n\x00\x30\x00\x00\x00\x10\x00\x00", 21));

  // A chip of the table loads it, its memories grown to the file's.
  SimulatedChip b(clock);
  ASSERT_TRUE(b.LoadState(sized, error)) << error;
  EXPECT_EQ(b.Code(8191), 0x11);
  EXPECT_EQ(b.Code(12287), 0x33);
  EXPECT_EQ(b.Data(4095), 0x44);
  EXPECT_EQ(b.LockBits(), 0x03);
}

TEST_F(SimState, MissingFileGivesABlankChip) {
  VirtualClock clock;
  SimulatedChip chip(clock);
  chip.SetCode(4, 0x00);
  chip.SetLockBits(0x01);
  std::string error;
  EXPECT_TRUE(chip.LoadState(PathOf("none.bin"), error));
  EXPECT_EQ(chip.Code(4), 0xFF);
  EXPECT_EQ(chip.LockBits(), 0x00);
  EXPECT_FALSE(chip.Changed());
}

TEST_F(SimState, BadFilesAreRefusedNamingTheFile) {
  const std::string good = std::string("TORVANE-SIM1\n") + std::string(8192 + 2048, '\xFF');
  const std::pair<const char*, std::string> files[] = {
      {"short", good},
      {"long", good + '\x00' + 'x'},
      {"magic", "TORVANE-SIM3\n" + good.substr(13) + '\x00'},
      // The sized form: sizes past any chip's, or fewer bytes than named.
      {"huge", "TORVANE-SIM2\n" + std::string(8, '\xFF') + good.substr(13) + '\x00'},
      {"sized-short", std::string("TORVANE-SIM2\n\x00\x30\x00\x00\x00\x08\x00\x00", 21) +
                          good.substr(13) + '\x00'},
      {"lock", good + '\x08'},
      {"empty", ""},
  };
  for (const auto& [name, content] : files) {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << content;
    VirtualClock clock;
    SimulatedChip chip(clock);
    chip.SetCode(0, 0x42);
    std::string error;
    EXPECT_FALSE(chip.LoadState(path, error)) << name;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(chip.Code(0), 0x42) << name;
  }
}

TEST_F(SimState, ReleaseSavesOnlyAChangedChip) {
  const std::string path = PathOf("kept.bin");
  SimRig rig;
  rig.port.KeepStateIn(path);
  rig.protocol.StartProgramming();
  rig.protocol.SendFrame(ReadCodeFrame(0));
  rig.protocol.EndProgramming();
  EXPECT_FALSE(fs::exists(path));

  rig.protocol.StartProgramming();
  rig.protocol.SendFrame(WriteCodeFrame(9, 0x99));
  rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
  rig.protocol.EndProgramming();
  EXPECT_FALSE(rig.chip.Changed());
  SimulatedChip reloaded(rig.clock);
  std::string error;
  ASSERT_TRUE(reloaded.LoadState(path, error)) << error;
  EXPECT_EQ(reloaded.Code(9), 0x99);
}

}  // namespace
}  // namespace torvane
