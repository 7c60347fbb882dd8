// SPDX-License-Identifier: GPL-2.0-or-later
// Two programs on one simulated chip's state file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chip/ChipCommands.h"
#include "tests/sim/SimRig.h"

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::SimRig;

class SimStateSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("torvane-sharing-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void WriteCode(SimRig& rig, unsigned address, std::uint8_t value) {
    rig.protocol.StartProgramming();
    rig.protocol.SendFrame(WriteCodeFrame(address, value));
    rig.protocol.WaitNs(ChipModelFor(ChipId::At89s8252).codeWriteNs);
    rig.protocol.EndProgramming();
  }

  fs::path dir_;
};

TEST_F(SimStateSharing, EachOperationStartsFromWhatTheOtherSaved) {
  const std::string path = (dir_ / "chip.bin").string();
  SimRig first, second;
  first.port.KeepStateIn(path);
  second.port.KeepStateIn(path);
  WriteCode(first, 1, 0x11);
  WriteCode(second, 2, 0x22);
  WriteCode(first, 3, 0x33);
  SimulatedChip reloaded(first.clock);
  std::string error;
  ASSERT_TRUE(reloaded.LoadState(path, error)) << error;
  EXPECT_EQ(reloaded.Code(1), 0x11) << "the second program's save lost the first one's byte";
  EXPECT_EQ(reloaded.Code(2), 0x22) << "the first program's save lost the second one's byte";
  EXPECT_EQ(reloaded.Code(3), 0x33);
}

TEST_F(SimStateSharing, ClaimWaitsForNobodyAndTellsWhoHoldsTheChip) {
  const std::string path = (dir_ / "chip.bin").string();
  SimRig first, second;
  first.port.KeepStateIn(path);
  second.port.KeepStateIn(path);
  std::string error;
  ASSERT_TRUE(first.port.Claim({0x378}, error)) << error;
  EXPECT_FALSE(second.port.Claim({0x378}, error));
  EXPECT_EQ(error, "The simulated chip " + path +
                       " is in use by another Torvane program. Wait until it has finished, or "
                       "give another --simulate=FILE.");
  first.port.Release();
  EXPECT_TRUE(second.port.Claim({0x378}, error)) << error;
  second.port.Release();
}

TEST_F(SimStateSharing, FailedSaveIsReportedAndTriedAgain) {
  // A folder nobody, root included, can create files in.
  const std::string path = "/proc/torvane-no-such-chip.bin";
  SimRig rig;
  rig.port.KeepStateIn(path);
  std::vector<std::string> reports;
  rig.port.OnSaveFailure([&](const std::string& error) { reports.push_back(error); });
  WriteCode(rig, 5, 0x55);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Cannot save the simulated chip to " + path + ": ", 0), 0u)
      << reports[0];
  EXPECT_TRUE(rig.chip.Changed()) << "still unsaved";
  std::string error;
  EXPECT_FALSE(rig.port.SaveChangedState(error));
  EXPECT_EQ(error, reports[0]);
}

}  // namespace
}  // namespace torvane
