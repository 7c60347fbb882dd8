// SPDX-License-Identifier: GPL-2.0-or-later
// --fast and --crystal over "8252.ini": the run's pace as a value, the
// request's bit timing made from it, and the record's bytes as the window's
// "Save Options" would write them.
#include <gtest/gtest.h>

#include <optional>

#include "app/LaunchChoices.h"
#include "app/Programmer.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

struct PaceCase {
  const char* name;
  std::uint8_t extensionBits;  // byte 6 of the file
  std::optional<bool> fast;
  std::optional<std::uint32_t> crystalHz;
  PaceChoice pace;                  // what the run goes with
  std::int64_t sckHighNs;           // of the AT89S8252's request; 0: normal
  std::uint8_t extensionBitsAfter;  // what the record would save
};

// Bit 1 is fast programming, bits 2-4 the Crystal menu's index (3, 11.0592,
// 12, 16, 20, 24 MHz). The AT89S8252 holds SCK high for 20 crystal periods.
const PaceCase kCases[] = {
    {"FileDefaults", 0x00, {}, {}, {false, 3'000'000}, 0, 0x00},
    {"FastAt12FromTheFile", 0x0A, {}, {}, {true, 12'000'000}, 1667, 0x0A},
    {"MenuCrystalGiven", 0x0A, {}, 16'000'000, {true, 16'000'000}, 1250, 0x0E},
    {"OtherCrystalKeepsTheIndex", 0x0A, {}, 7'372'800, {true, 7'372'800}, 2713, 0x0A},
    // Between two of the menu's crystals, and above the file's: neither the
    // one below nor the one above is taken for it.
    {"CrystalBetweenTheMenusKeepsTheIndex", 0x0A, {}, 14'000'000, {true, 14'000'000}, 1429, 0x0A},
    {"CrystalAboveTheFilesKeepsTheIndex", 0x16, {}, 22'118'400, {true, 22'118'400}, 905, 0x16},
    {"NoFastOverTheFile", 0x0A, false, {}, {false, 12'000'000}, 0, 0x08},
    {"FastAndCrystalGiven", 0x00, true, 24'000'000, {true, 24'000'000}, 834, 0x16},
};

class LaunchPaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(LaunchPaceTest, ReachesTheRequestAsAValue) {
  const PaceCase& c = GetParam();
  testing::SimulatedRig rig;
  Programmer programmer(rig.cable, rig.clock, rig.ui);
  Settings::Bytes bytes = Settings::kDefaults;
  bytes[Settings::ExtensionBits] = c.extensionBits;
  programmer.Record.Assign(bytes);
  LaunchOptions options;
  options.fast = c.fast;
  options.crystalHz = c.crystalHz;

  const PaceChoice pace = ApplyLaunchChoices(options, programmer);
  EXPECT_EQ(pace, c.pace);
  EXPECT_EQ(programmer.Record.Get(Settings::ExtensionBits), c.extensionBitsAfter);

  const OpRequest request = programmer.OpRequestFor(pace, ChipId::At89s8252);
  EXPECT_EQ(request.pace.fast, c.sckHighNs != 0);
  if (c.sckHighNs != 0) {
    EXPECT_EQ(request.pace.bits.highNs, c.sckHighNs);
    EXPECT_EQ(request.pace.crystalHz, c.pace.crystalHz);
  } else {
    EXPECT_EQ(request.pace.bits, kNormalBitTiming);
  }
  // The job's request carries the same pace, and the memories it is given.
  const JobRequest job = programmer.JobRequestFor({true, false}, pace);
  EXPECT_EQ(job.op.pace.bits, request.pace.bits);
  EXPECT_TRUE(job.code);
  EXPECT_FALSE(job.data);
}

INSTANTIATE_TEST_SUITE_P(Choices, LaunchPaceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvane
