// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StatusText.h"
#include "tests/support/RecordingInterface.h"

namespace torvane {
namespace {

// A port text of 103 bytes: the last bytes used to be lost.
constexpr const char* kLongPortText =
    "No parallel port at /dev/parport0. Load the kernel modules parport_pc and ppdev "
    "(modprobe parport_pc ppdev).";

TEST(StatusTextTest, KeepsEveryTextWhole) {
  // 98 ASCII bytes and then "é" (two bytes) straddle the old 99-byte limit.
  const std::string straddling = std::string(98, 'x') + "\xc3\xa9 and more";
  const std::string longName(300, 'n');
  StatusText status;

  status.Set(kLongPortText);
  EXPECT_EQ(status.Get(), kLongPortText);
  status.Set(straddling);
  EXPECT_EQ(status.Get(), straddling);
  status.Format("Cannot open %s: %s.", longName.c_str(), "Permission denied");
  EXPECT_EQ(status.Get(), "Cannot open " + longName + ": Permission denied.");
  status.Format("Finished reading %u bytes from data EEProm.", 64u);
  EXPECT_EQ(status.Get(), "Finished reading 64 bytes from data EEProm.");
}

TEST(StatusTextTest, NamedTextTellsWhereTheNameSits) {
  testing::RecordingInterface plain;
  struct NamedInterface : testing::RecordingInterface {
    void ShowStatusWithName(const std::string& text, NameSpan name) override {
      shown.push_back(text.substr(name.begin, name.length));
    }
    std::vector<std::string> shown;
  } named;
  StatusText status;

  status.SetWithName("Loading file ", "/tmp/\xc3\xa4/fw.hex", "...");
  EXPECT_EQ(status.Get(), "Loading file /tmp/\xc3\xa4/fw.hex...");
  status.ShowOn(named);
  // A user interface that does not shorten names shows the text as it is.
  status.ShowOn(plain);
  EXPECT_EQ(named.shown, std::vector<std::string>{"/tmp/\xc3\xa4/fw.hex"});
  EXPECT_EQ(plain.Calls(),
            std::vector<std::string>{"status: Loading file /tmp/\xc3\xa4/fw.hex..."});

  // A later text without a name forgets the old name's place.
  status.Set("Saving Buffer complete...");
  EXPECT_EQ(status.Name().length, 0u);
  status.ShowOn(named);
  EXPECT_EQ(named.Calls(), std::vector<std::string>{"status: Saving Buffer complete..."});
}

}  // namespace
}  // namespace torvane
