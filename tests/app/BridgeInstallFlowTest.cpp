// SPDX-License-Identifier: GPL-2.0-or-later
// The window's "Install bridge firmware…" through the user interface seam:
// the question comes before anything is written, and the answer, the
// progress and the outcome reach the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/BridgeInstallFlow.h"
#include "clock/VirtualClock.h"
#include "port/bridge/BridgeErrors.h"
#include "tests/support/FakeBootloader.h"
#include "tests/support/RecordingInterface.h"

namespace torvane::testing {
namespace {

// The machine's ports: an Uno with its bootloader, and another device.
class BoardPorts final : public SerialSystem {
 public:
  explicit BoardPorts(FakeBootloader& board) : board_(board) {}
  std::vector<SerialPortInfo> List() override {
    return {{"/dev/ttyACM0", "85735313", "Arduino Uno", true, 0x2341, 0x0043},
            {"/dev/ttyACM1", "P1", "Printer", true, 0x2341, 0x0042}};
  }
  std::unique_ptr<SerialLine> Open(const std::string& path, std::string& error) override {
    opened.push_back(path);
    return board_.Open(error);
  }
  std::vector<std::string> opened;

 private:
  FakeBootloader& board_;
};

TEST(BridgeInstallFlowTest, AsksFirstThenInstallsWithProgressOrLeavesTheBoardAlone) {
  const std::vector<std::uint8_t> image(300, 0x5A);
  struct Case {
    const char* name;
    bool answerOk;
    std::uint32_t bootloaderBaud;
    bool installed;
    std::string last;  // the last call the user saw
  };
  const Case cases[] = {
      {"yes", true, 115200, true,
       "status: The bridge firmware " + OwnFirmwareVersion() + " is on the board at /dev/ttyACM0"},
      {"no", false, 115200, false, "status: Nothing was installed on the board at /dev/ttyACM0."},
      {"no bootloader", true, 0, false, "error box: No bootloader answered on /dev/ttyACM0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBootloader board;
    board.baud = c.bootloaderBaud;
    BoardPorts ports(board);
    RecordingInterface ui;
    ui.answerOk = c.answerOk;
    VirtualClock clock;
    StatusText status;
    EXPECT_EQ(InstallBridgeFirmware(ports, "auto", image, clock, ui, status), c.installed);
    const std::vector<std::string> calls = ui.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "question: " + InstallBridgeQuestion("/dev/ttyACM0"));
    EXPECT_EQ(InstallBridgeQuestion("/dev/ttyACM0"),
              "Install Torvane's bridge firmware on the board at /dev/ttyACM0? What it runs now "
              "will be replaced.");
    EXPECT_EQ(calls.back().rfind(c.last, 0), 0u) << calls.back();
    // The window keeps the outcome's status once the install's job is over.
    if (c.last.starts_with("status: ")) {
      EXPECT_EQ(("status: " + status.Get()).rfind(c.last, 0), 0u) << status.Get();
    }
    // Nothing is opened before the answer, and never the other device.
    EXPECT_EQ(ports.opened.empty(), !c.answerOk);
    for (const std::string& path : ports.opened) EXPECT_EQ(path, "/dev/ttyACM0");
    EXPECT_EQ(std::equal(image.begin(), image.end(), board.flash.begin()), c.installed);
    if (c.installed) {
      EXPECT_FALSE(ui.CallsStartingWith("progress:").empty());
    }
  }
}

}  // namespace
}  // namespace torvane::testing
