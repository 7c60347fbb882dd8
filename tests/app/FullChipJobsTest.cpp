// SPDX-License-Identifier: GPL-2.0-or-later
// The Read and Write jobs over both image layouts: the counts in their texts,
// every byte through the simulated chip, and the address bits of the frames
// for the highest cells.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Jobs.h"
#include "tests/support/SimulatedRig.h"

namespace torvane {
namespace {

using testing::SimulatedRig;

struct LayoutCase {
  const char* name;
  ImageLayout layout;
  const char* codeWritten;
  const char* dataWritten;
  const char* codeRead;
  const char* dataRead;
  // Frames for the last code and data addresses.
  std::array<std::uint8_t, 3> writeLastCode, readLastCode, writeLastData, readLastData;
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

std::uint8_t Pattern(std::size_t i) {
  return static_cast<std::uint8_t>(i * 13 + (i >> 8));
}

bool Sent(const SimulatedRig& rig, const std::array<std::uint8_t, 3>& frame) {
  const auto frames = rig.chip.Frames();
  return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

class JobsOverLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(JobsOverLayouts, WriteThenReadCarriesEveryByteAndItsAddress) {
  const LayoutCase& c = GetParam();
  SimulatedRig rig;
  rig.Record.Set(Settings::ConfirmWriting, 0);
  rig.Record.Set(Settings::AutoChipProtect, 0);
  rig.image.SetLayout(c.layout);
  for (std::size_t i = 0; i < rig.image.Size(); ++i) rig.image.Set(i, Pattern(i));
  rig.Run(WriteJob);

  const auto statuses = rig.ui.CallsStartingWith("status: ");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::string("status: ") + c.codeWritten),
            statuses.end());
  EXPECT_EQ(statuses.back(), std::string("status: ") + c.dataWritten);
  for (std::size_t a = 0; a < c.layout.codeSize; ++a) ASSERT_EQ(rig.chip.Code(a), Pattern(a)) << a;
  for (std::size_t a = 0; a < c.layout.dataSize; ++a)
    ASSERT_EQ(rig.chip.Data(a), Pattern(c.layout.DataOffset() + a)) << a;
  // Nothing beyond the layout was written: a blank chip keeps 0xFF there.
  for (std::size_t a = c.layout.codeSize; a < SimulatedChip::kCodeSize; ++a)
    ASSERT_EQ(rig.chip.Code(a), 0xFF) << a;
  EXPECT_TRUE(Sent(rig, c.writeLastCode));
  EXPECT_TRUE(Sent(rig, c.readLastCode));
  EXPECT_TRUE(Sent(rig, c.writeLastData));
  EXPECT_TRUE(Sent(rig, c.readLastData));

  rig.image.FillAll(0x00);
  rig.ui.Clear();
  rig.Run(ReadJob);
  for (std::size_t i = 0; i < rig.image.Size(); ++i) ASSERT_EQ(rig.image.Get(i), Pattern(i)) << i;
  const auto readTexts = rig.ui.CallsStartingWith("status: ");
  EXPECT_NE(std::find(readTexts.begin(), readTexts.end(), std::string("status: ") + c.codeRead),
            readTexts.end());
  EXPECT_EQ(readTexts.back(), std::string("status: ") + c.dataRead);
  EXPECT_EQ(rig.chip.ViolationCount(), 0u);
  EXPECT_FALSE(rig.BusyFlag);
}

TEST_P(JobsOverLayouts, ProgressEndsOneStepShortOfEachMemory) {
  const LayoutCase& c = GetParam();
  SimulatedRig rig;
  rig.image.SetLayout(c.layout);
  rig.Run(ReadJob);
  const std::string code = "progress: " + std::to_string(c.layout.codeSize) + " ";
  const std::string data = "progress: " + std::to_string(c.layout.dataSize) + " ";
  const auto codeCalls = rig.ui.CallsStartingWith(code);
  const auto dataCalls = rig.ui.CallsStartingWith(data);
  // Two calls in every 64 code addresses, one per data byte.
  EXPECT_EQ(codeCalls.size(), c.layout.codeSize / 32);
  EXPECT_EQ(codeCalls.back(), code + std::to_string(c.layout.codeSize - 48));
  EXPECT_EQ(dataCalls.size(), c.layout.dataSize);
  EXPECT_EQ(dataCalls.back(), data + std::to_string(c.layout.dataSize - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, JobsOverLayouts,
    ::testing::Values(LayoutCase{"Limited",
                                 kLimitedLayout,
                                 "Finished writing 2048 code words to program flash.",
                                 "Finished writing 64 bytes to data EEProm.",
                                 "Finished reading 2048 code words from program flash.",
                                 "Finished reading 64 bytes from data EEProm.",
                                 {0x3A, 0xFF, Pattern(0x7FF)},
                                 {0x39, 0xFF, 0x00},
                                 {0x06, 0x3F, Pattern(2048 + 0x3F)},
                                 {0x05, 0x3F, 0x00}},
                      LayoutCase{"FullChip",
                                 ChipModelFor(ChipId::At89s8252).WholeLayout(),
                                 "Finished writing 8192 code words to program flash.",
                                 "Finished writing 2048 bytes to data EEProm.",
                                 "Finished reading 8192 code words from program flash.",
                                 "Finished reading 2048 bytes from data EEProm.",
                                 {0xFA, 0xFF, Pattern(0x1FFF)},
                                 {0xF9, 0xFF, 0x00},
                                 {0x3E, 0xFF, Pattern(8192 + 0x7FF)},
                                 {0x3D, 0xFF, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvane
