// SPDX-License-Identifier: GPL-2.0-or-later
// Which board --bridge PORT reaches, and the texts when none or several do.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port/bridge/BridgeErrors.h"
#include "port/bridge/OpenBridge.h"
#include "tests/support/BoardStream.h"

namespace torvane::testing {
namespace {

using Board = BoardStream::Board;

// Serial ports with a board of a given kind behind each; "forbidden" ports
// refuse to open as a port without the user's permission would.
class FakeSerialSystem final : public SerialSystem {
 public:
  struct Port {
    SerialPortInfo info;
    Board board;
    bool forbidden = false;
  };
  explicit FakeSerialSystem(std::vector<Port> ports) : ports_(std::move(ports)) {}

  std::vector<SerialPortInfo> List() override {
    std::vector<SerialPortInfo> list;
    for (const Port& p : ports_) list.push_back(p.info);
    return list;
  }
  std::unique_ptr<ByteStream> Open(const std::string& path, std::string& error) override {
    for (const Port& p : ports_) {
      if (p.info.path != path) continue;
      if (p.forbidden) {
        error = BridgePermissionText(path);
        return nullptr;
      }
      bridges_.push_back(std::make_unique<SimulatedBridge>());
      return std::make_unique<BoardStream>(*bridges_.back(), p.board);
    }
    std::string found;
    for (const Port& p : ports_) found += (found.empty() ? "" : ", ") + DescribePort(p.info);
    error = BridgeNoSuchPortText(path, found);
    return nullptr;
  }

 private:
  std::vector<Port> ports_;
  std::vector<std::unique_ptr<SimulatedBridge>> bridges_;
};

FakeSerialSystem::Port Usb(const char* path, const char* serial, Board board,
                           bool forbidden = false) {
  return {{path, serial, "Arduino Uno", true}, board, forbidden};
}

TEST(OpenBridgeTest, PortNamesResolveToTheRightBoardOrSayWhatWasFound) {
  struct Case {
    const char* name;
    std::vector<FakeSerialSystem::Port> ports;
    std::string port;
    std::string reached;  // the board's port, or empty when none is reached
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"device",
       {Usb("/dev/ttyACM0", "A1", Board::Bridge), Usb("/dev/ttyACM1", "B2", Board::Bridge)},
       "/dev/ttyACM1",
       "/dev/ttyACM1",
       {}},
      {"serial number",
       {Usb("/dev/ttyACM0", "A1", Board::Bridge), Usb("/dev/ttyACM1", "B2", Board::Bridge)},
       "A1",
       "/dev/ttyACM0",
       {}},
      {"auto, one bridge among others",
       {Usb("/dev/ttyACM0", "A1", Board::Foreign),
        Usb("/dev/ttyUSB0", "C3", Board::Bridge),
        {{"/dev/ttyS0", "", "", false}, Board::Bridge}},
       "auto",
       "/dev/ttyUSB0",
       {}},
      {"empty is auto", {Usb("/dev/ttyACM0", "A1", Board::Bridge)}, "", "/dev/ttyACM0", {}},
      {"auto, no bridge",
       {Usb("/dev/ttyACM0", "A1", Board::Foreign), Usb("/dev/ttyACM1", "B2", Board::Silent)},
       "auto",
       "",
       {"No Arduino bridge was found", "/dev/ttyACM0 (Arduino Uno, serial A1)", "/dev/ttyACM1",
        "does not answer as a Torvane bridge"}},
      {"auto, two bridges",
       {Usb("/dev/ttyACM0", "A1", Board::Bridge), Usb("/dev/ttyACM1", "B2", Board::Bridge)},
       "auto",
       "",
       {"Several Arduino bridges answered", "serial A1", "serial B2", "--bridge"}},
      {"auto, no port", {}, "auto", "", {"there is no USB serial port"}},
      {"missing device",
       {Usb("/dev/ttyACM0", "A1", Board::Bridge)},
       "/dev/ttyACM9",
       "",
       {"There is no serial port /dev/ttyACM9", "Serial ports found: /dev/ttyACM0"}},
      {"forbidden device",
       {Usb("/dev/ttyACM0", "A1", Board::Bridge, true)},
       "/dev/ttyACM0",
       "",
       {"group dialout"}},
      {"unknown serial number",
       {Usb("/dev/ttyACM0", "A1", Board::Bridge)},
       "ZZ9",
       "",
       {"No serial port has the USB serial number ZZ9", "serial A1"}},
      {"old firmware",
       {Usb("/dev/ttyACM0", "A1", Board::OldFirmware)},
       "/dev/ttyACM0",
       "",
       {"0.9.0", "1.1.0"}},
  };
  for (const Case& c : cases) {
    FakeSerialSystem system(c.ports);
    BridgeInfo info;
    std::string error;
    const auto cable = OpenBridgeCable(system, c.port, info, error);
    if (c.reached.empty()) {
      EXPECT_EQ(cable, nullptr) << c.name;
    } else {
      ASSERT_NE(cable, nullptr) << c.name << ": " << error;
      EXPECT_EQ(info.port, c.reached) << c.name;
      EXPECT_EQ(info.firmwareVersion, "1.1.0") << c.name;
    }
    for (const std::string& s : c.says)
      EXPECT_NE(error.find(s), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace torvane::testing
