// SPDX-License-Identifier: GPL-2.0-or-later
// The texts name the firmware image where it is for the program that prints
// them: its installed prefix, its build tree, else the path it installs to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/bridge/BridgeFirmwareImage.h"
#include "tests/support/TempFolder.h"

namespace torvane::testing {
namespace {

TEST(BridgeFirmwareImageTest, FoundWhereTheProgramIsElseWhereItInstallsTo) {
  struct Case {
    const char* name;
    std::vector<std::string> images;  // the image files there, below the folder
    std::string program;              // the program, below the folder
    std::string found;                // below the folder; empty: the installed path
  };
  const Case cases[] = {
      {"installed in /usr", {"usr/share/torvane/"}, "usr/bin/torvane", "usr/share/torvane/"},
      {"installed in /usr/local",
       {"usr/share/torvane/", "usr/local/share/torvane/"},
       "usr/local/bin/torvane",
       "usr/local/share/torvane/"},
      {"the window in its build tree",
       {"build/firmware/"},
       "build/shell/torvane",
       "build/firmware/"},
      {"the command line in its build tree",
       {"build/firmware/"},
       "build/cli/torvane-cli",
       "build/firmware/"},
      {"a build without the AVR toolchain", {}, "build/shell/torvane", ""},
      {"another prefix's image is not this one's",
       {"usr/share/torvane/"},
       "opt/torvane/bin/torvane",
       ""},
  };
  const std::string installed = "/usr/share/torvane/torvane-bridge-atmega328p.hex";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    for (const std::string& folder : c.images) {
      std::filesystem::create_directories(root / folder);
      WriteFileBytes(root / (folder + kBridgeFirmwareFile), ":00000001FF\n");
    }
    const std::string expected =
        c.found.empty() ? installed : root / (c.found + kBridgeFirmwareFile);
    EXPECT_EQ(BridgeFirmwareImagePath(root / c.program, installed), expected);
  }
}

}  // namespace
}  // namespace torvane::testing
