// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated socket worked through its file, seen the way a run that
// waits for the next chip sees it: one try (reset and enable) at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "chip/ChipCommands.h"
#include "sim/SimSocket.h"
#include "tests/support/SimulatedRig.h"
#include "tests/support/TempFolder.h"

namespace torvane::testing {
namespace {

struct SocketRig {
  explicit SocketRig(const std::string& first) : socket(Put(first)) {
    rig.simPort.PutInSocket(&socket);
  }
  std::string Put(const std::string& name) {
    std::ofstream(folder / "socket") << name << "\n";
    return folder / "socket";
  }
  bool Answers() { return rig.chipOps.Answers(rig.Request()).Ok(); }

  TempFolder folder;
  SimSocket socket;
  SimulatedRig rig;
};

struct SocketCase {
  const char* what;
  const char* first;
  // Before each try: the name written to the file ("" leaves it), and
  // whether the try finds a chip.
  std::vector<std::pair<const char*, bool>> tries;
};

class SimSocketTest : public ::testing::TestWithParam<SocketCase> {};

TEST_P(SimSocketTest, TriesSeeTheSocketAsTheFileSays) {
  const SocketCase& c = GetParam();
  SocketRig s(c.first);
  for (std::size_t i = 0; i < c.tries.size(); ++i) {
    if (*c.tries[i].first) s.Put(c.tries[i].first);
    EXPECT_EQ(s.Answers(), c.tries[i].second) << c.what << ", try " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SimSocketTest,
    ::testing::Values(
        SocketCase{"a chip left in", "c1", {{"", true}, {"", true}}},
        SocketCase{"an empty socket", "out", {{"", false}, {"", false}}},
        // A new name is a swap: one try finds the socket empty, the next the
        // new chip, however fast the file changed.
        SocketCase{"one swap", "c1", {{"", true}, {"c2", false}, {"", true}, {"", true}}},
        SocketCase{"taken out, then put in", "c1", {{"out", false}, {"", false}, {"c2", true}}},
        SocketCase{"put into an empty socket", "", {{"", false}, {"c1", true}, {"", true}}},
        SocketCase{"two swaps in a row", "c1", {{"c2", false}, {"c3", false}, {"", true}}}));

// The chip put in is a new, blank one: the last one's bytes went with it.
TEST(SimSocket, TheChipPutInIsBlank) {
  SocketRig s("c1");
  s.rig.chip.SetCode(5, 0x12);
  EXPECT_TRUE(s.Answers());
  EXPECT_EQ(s.rig.chip.Code(5), 0x12);
  s.Put("c2");
  EXPECT_FALSE(s.Answers());
  EXPECT_TRUE(s.Answers());
  EXPECT_EQ(s.rig.chip.Code(5), 0xFF);
}

// A try at an empty socket sends the reset and enables and nothing else,
// and leaves RST low.
TEST(SimSocket, ATryOnlyEnablesAndLeavesRstLow) {
  SocketRig s("out");
  EXPECT_FALSE(s.Answers());
  const auto enable = ProgrammingEnableFrame().Bytes();
  for (const auto& frame : s.rig.chip.Frames())
    EXPECT_TRUE(frame[0] == enable[0] && frame[1] == enable[1]) << "a frame other than the enable";
  EXPECT_FALSE(s.rig.chip.Frames().empty());
  const std::uint8_t lines = s.rig.simPort.DataRegister(0x378);
  EXPECT_EQ(lines & 0x02, 0) << "RST (bit 1 of the wire cable) is high between tries";
}

}  // namespace
}  // namespace torvane::testing
