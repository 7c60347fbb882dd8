// SPDX-License-Identifier: GPL-2.0-or-later
// The window's bridge board, remembered by its USB serial number beside
// "8252.ini" and read back by the next run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/BridgeMemoryFile.h"
#include "app/SettingsFile.h"
#include "tests/support/TempFolder.h"

namespace torvane::testing {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BridgeMemoryFileTest, TheLastBoardIsReadBackAndTheSettingsStayAsTheyAre) {
  TempFolder folder;
  const std::string memory = folder / kBridgeMemoryFileName;
  const std::string settings = folder / kSettingsFileName;
  const std::string eightBytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  WriteFileBytes(settings, eightBytes);
  EXPECT_EQ(LoadRememberedBridge(memory), "");  // none yet

  std::string error;
  ASSERT_TRUE(RememberBridge(memory, "85736323838351F0E1A1", error)) << error;
  EXPECT_EQ(LoadRememberedBridge(memory), "85736323838351F0E1A1");
  ASSERT_TRUE(RememberBridge(memory, "A9GJ3KXL", error)) << error;  // another board since
  EXPECT_EQ(LoadRememberedBridge(memory), "A9GJ3KXL");
  EXPECT_EQ(FileText(settings), eightBytes);

  WriteFileBytes(memory, "junk\n");
  EXPECT_EQ(LoadRememberedBridge(memory), "");
}

}  // namespace
}  // namespace torvane::testing
