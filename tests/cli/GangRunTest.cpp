// SPDX-License-Identifier: GPL-2.0-or-later
// The boards a gang runs on and each board's own arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "cli/GangRun.h"
#include "tests/support/FakeSerialPorts.h"

namespace torvane::testing {
namespace {

using Strings = std::vector<std::string>;

LaunchOptions Parsed(const Strings& args) {
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, options, error)) << error;
  return options;
}

FakeSerialPorts::Port UsbPort(const char* path, std::uint16_t vendor, std::uint16_t product) {
  FakeSerialPorts::Port port;
  port.info.path = path;
  port.info.usb = true;
  port.info.vendorId = vendor;
  port.info.productId = product;
  return port;
}

// "all" is every port with a bridge board's USB IDs, and only those: opening
// any other port would reset whatever is behind it.
TEST(GangBoards, AllIsEveryBridgeBoardByItsUsbIds) {
  FakeSerialPorts ports(
      {UsbPort("/dev/ttyACM0", 0x2341, 0x0043), UsbPort("/dev/ttyACM1", 0x1234, 1),
       UsbPort("/dev/ttyUSB0", 0x1A86, 0x7523), UsbPort("/dev/ttyUSB1", 0x0403, 0x6001),
       UsbPort("/dev/ttyUSB2", 0x0403, 0x6015)});
  std::string error;
  EXPECT_EQ(GangBoards(Parsed({"--access", "bridge", "--bridge", "all", "erase"}), ports, error),
            (Strings{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
  EXPECT_TRUE(error.empty());
}

TEST(GangBoards, AllWithNoBoardSaysSo) {
  FakeSerialPorts ports({UsbPort("/dev/ttyACM1", 0x1234, 1)});
  std::string error;
  EXPECT_TRUE(
      GangBoards(Parsed({"--access", "bridge", "--bridge", "all", "erase"}), ports, error).empty());
  EXPECT_NE(error.find("no bridge board was found"), std::string::npos) << error;
}

TEST(GangBoards, NamedBoardsAreTakenAsGiven) {
  FakeSerialPorts ports({});
  std::string error;
  EXPECT_EQ(GangBoards(Parsed({"--access", "bridge", "--bridge", "/dev/ttyACM3", "--bridge=8573",
                               "erase"}),
                       ports, error),
            (Strings{"/dev/ttyACM3", "8573"}));
}

// Each board's run gets every argument but the --bridge options, in both
// spellings, and its own board last.
TEST(GangBoards, EachBoardRunsWithItselfAlone) {
  const Strings args = {"--access",          "bridge", "--bridge", "/dev/ttyACM0", "--fast",
                        "--bridge=85735313", "--yes",  "write",    "fw.hex"};
  EXPECT_EQ(BoardArgs(args, "85735313"), (Strings{"--access", "bridge", "--fast", "--yes", "write",
                                                  "fw.hex", "--bridge", "85735313"}));
}

}  // namespace
}  // namespace torvane::testing
