// SPDX-License-Identifier: GPL-2.0-or-later
// Which board --bridge PORT reaches, and the texts when none or several do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "port/bridge/BridgeBoardPorts.h"
#include "port/bridge/BridgeErrors.h"
#include "port/bridge/OpenBridge.h"
#include "tests/support/FakeSerialPorts.h"

namespace torvane::testing {
namespace {

using Board = BoardStream::Board;

using Port = FakeSerialPorts::Port;

Port Usb(const char* path, const char* serial, Board board, bool forbidden = false) {
  Port port = UsbPort(path, serial, board);
  port.forbidden = forbidden;
  return port;
}

Port Serial(const char* path) {
  Port port;
  port.info.path = path;
  return port;
}

TEST(OpenBridgeTest, PortNamesResolveToTheRightBoardOrSayWhatWasFound) {
  struct Case {
    const char* name;
    std::vector<Port> ports;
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
       {Usb("/dev/ttyACM0", "A1", Board::Foreign), Usb("/dev/ttyUSB0", "C3", Board::Bridge),
        Serial("/dev/ttyS0")},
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
       {"0.9.0", "1.6.0"}},
  };
  for (const Case& c : cases) {
    FakeSerialPorts system(c.ports);
    BridgeInfo info;
    std::string error;
    const auto cable = OpenBridgeCable(system, c.port, info, error);
    if (c.reached.empty()) {
      EXPECT_EQ(cable, nullptr) << c.name;
    } else {
      ASSERT_NE(cable, nullptr) << c.name << ": " << error;
      EXPECT_EQ(info.port, c.reached) << c.name;
      EXPECT_EQ(info.firmwareVersion, "1.6.0") << c.name;
    }
    for (const std::string& s : c.says)
      EXPECT_NE(error.find(s), std::string::npos) << c.name << ": " << error;
  }
}

// auto opens only the ports whose USB IDs are a bridge board's; any other
// is named with its IDs and never opened (opening would reset it).
TEST(OpenBridgeTest, AutoOpensOnlyThePortsOfBridgeBoards) {
  auto withIds = [](const char* path, std::uint16_t vendor, std::uint16_t product, Board board) {
    Port port = Usb(path, "S1", board);
    port.info.vendorId = vendor;
    port.info.productId = product;
    return port;
  };
  const std::vector<Port> ports = {
      withIds("/dev/ttyACM0", 0x2341, 0x0043, Board::Silent),   // Uno
      withIds("/dev/ttyACM1", 0x2341, 0x0001, Board::Silent),   // Uno, first revision
      withIds("/dev/ttyACM2", 0x2A03, 0x0043, Board::Silent),   // Uno (arduino.org)
      withIds("/dev/ttyACM3", 0x2341, 0x0243, Board::Silent),   // Genuino Uno
      withIds("/dev/ttyUSB0", 0x1A86, 0x7523, Board::Silent),   // CH340 Nano
      withIds("/dev/ttyUSB1", 0x0403, 0x6001, Board::Bridge),   // FT232R Nano
      withIds("/dev/ttyACM4", 0x2341, 0x0042, Board::Bridge),   // a Mega: no bridge board
      withIds("/dev/ttyUSB2", 0x0403, 0x6015, Board::Bridge),   // another FTDI chip
      withIds("/dev/ttyACM5", 0x16C0, 0x0483, Board::Foreign),  // a 3D printer's board
      Serial("/dev/ttyS0"),
  };
  const std::vector<std::string> opened = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2",
                                           "/dev/ttyACM3", "/dev/ttyUSB0", "/dev/ttyUSB1"};
  FakeSerialPorts system(ports);
  BridgeInfo info;
  std::string error;
  auto cable = OpenBridgeCable(system, "auto", info, error);
  ASSERT_NE(cable, nullptr) << error;
  EXPECT_EQ(info.port, "/dev/ttyUSB1");
  for (const Port& p : ports) {
    const bool expected = std::find(opened.begin(), opened.end(), p.info.path) != opened.end();
    EXPECT_EQ(system.Of(p.info.path).opens, expected ? 1 : 0) << p.info.path;
  }

  // With no bridge among the boards, the text names the ports left alone.
  std::vector<Port> others(ports.begin() + 6, ports.end());
  FakeSerialPorts none(others);
  EXPECT_EQ(OpenBridgeCable(none, "auto", info, error), nullptr);
  for (const char* s :
       {"no USB serial port is of an Arduino Uno or Nano", "/dev/ttyACM4 (USB 2341:0042)",
        "/dev/ttyUSB2 (USB 0403:6015)", "/dev/ttyACM5 (USB 16C0:0483)", "/dev/ttyS0 (no USB port)"})
    EXPECT_NE(error.find(s), std::string::npos) << s << ": " << error;
  for (const Port& p : others) EXPECT_EQ(none.Of(p.info.path).opens, 0) << p.info.path;
}

// The port install-bridge writes to: as named, by serial number, or the one
// bridge board for auto; never a port of another device.
TEST(OpenBridgeTest, TheInstallPortIsTheOneBoardOrTheOneNamed) {
  Port mega = Usb("/dev/ttyACM7", "M7", Board::Foreign);
  mega.info.productId = 0x0042;
  struct Case {
    const char* name;
    std::vector<Port> ports;
    std::string bridge;
    std::string chosen;  // empty: none
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"auto, one board beside another device",
       {mega, Usb("/dev/ttyACM0", "A1", Board::Silent)},
       "auto",
       "/dev/ttyACM0",
       {}},
      {"auto, two boards",
       {Usb("/dev/ttyACM0", "A1", Board::Silent), Usb("/dev/ttyACM1", "B2", Board::Silent)},
       "auto",
       "",
       {"Several Arduino boards are plugged in", "serial A1", "serial B2", "--bridge"}},
      {"auto, no board",
       {mega, Serial("/dev/ttyS0")},
       "auto",
       "",
       {"No Arduino Uno or Nano is plugged in", "/dev/ttyACM7 (USB 2341:0042)"}},
      {"serial number", {mega, Usb("/dev/ttyACM0", "A1", Board::Silent)}, "M7", "/dev/ttyACM7", {}},
      {"a device the list lacks", {}, "/dev/pts/7", "/dev/pts/7", {}},
      {"unknown serial number",
       {Usb("/dev/ttyACM0", "A1", Board::Silent)},
       "ZZ9",
       "",
       {"No serial port has the USB serial number ZZ9"}},
  };
  for (const Case& c : cases) {
    FakeSerialPorts system(c.ports);
    SerialPortInfo port;
    std::string error;
    EXPECT_EQ(ChooseInstallPort(system, c.bridge, port, error), !c.chosen.empty()) << c.name;
    if (!c.chosen.empty()) {
      EXPECT_EQ(port.path, c.chosen) << c.name;
    }
    for (const std::string& s : c.says)
      EXPECT_NE(error.find(s), std::string::npos) << c.name << ": " << error;
    for (const Port& p : c.ports) EXPECT_EQ(system.Of(p.info.path).opens, 0) << c.name;
  }
}

// 1,000,000 baud where the port's USB chip runs it; 115200 where it refuses
// that rate or takes it and garbles it, the board following down.
TEST(OpenBridgeTest, FallsBackTo115200WhereTheUsbChipCannotRun1Mbaud) {
  struct Case {
    const char* name;
    std::uint32_t topBaud;
    bool rounds;
    Board board;
    std::uint32_t baud;  // the rate the bridge is reached at; 0: not reached
    const char* says;
  };
  const Case cases[] = {
      {"runs 1 Mbaud", 1'000'000, false, Board::Bridge, 1'000'000, nullptr},
      {"refuses 1 Mbaud", 115'200, false, Board::Bridge, 115'200, nullptr},
      {"garbles 1 Mbaud", 115'200, true, Board::Bridge, 115'200, nullptr},
      // A board that answered is not asked again at the other rate.
      {"old firmware", 1'000'000, false, Board::OldFirmware, 0, "needs firmware 1.6.0"},
      {"no bridge at either rate", 115'200, true, Board::Silent, 0,
       "does not answer as a Torvane bridge"},
  };
  for (const Case& c : cases) {
    Port port = Usb("/dev/ttyUSB0", "N1", c.board);
    port.topBaud = c.topBaud;
    port.rounds = c.rounds;
    FakeSerialPorts system({port});
    BridgeInfo info;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const auto cable = OpenBridgeCable(system, "/dev/ttyUSB0", info, error);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(cable != nullptr, c.baud != 0) << c.name << ": " << error;
    // A silent board is told when the 3 s the documents name are up.
    if (c.board == Board::Silent) {
      EXPECT_LT(took, std::chrono::milliseconds(3600)) << c.name;
    }
    if (c.baud) {
      EXPECT_EQ(system.Of("/dev/ttyUSB0").baud, c.baud) << c.name;
    }
    if (c.says) {
      EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(system.Of("/dev/ttyUSB0").opens, 1) << c.name << ": the board is reset once";
  }
}

// The bytes a port gets, read as messages: hello requests only, and at most
// the 0x00 that brings a board down to 115200.
bool OnlyHellos(const std::vector<std::uint8_t>& sent) {
  bridge::MessageDecoder decoder;
  std::size_t inMessage = 0;
  for (std::uint8_t byte : sent) {
    if (inMessage == 0 && byte == 0x00) continue;
    if (inMessage == 0 && byte != bridge::kSync) return false;
    ++inMessage;
    switch (decoder.Feed(byte)) {
      case bridge::MessageDecoder::kMessage:
        if (decoder.Command() != bridge::kCmdHello) return false;
        inMessage = 0;
        break;
      case bridge::MessageDecoder::kCrcError:
      case bridge::MessageDecoder::kTooLong:
        return false;
      default:
        break;
    }
  }
  return inMessage == 0;
}

// auto asks every USB port as opening it by name would, and closes every
// port but the bridge it chose.
TEST(OpenBridgeTest, AutoSendsWhatOpeningSendsAndClosesTheOtherPorts) {
  Port rounding = Usb("/dev/ttyUSB1", "R2", Board::Foreign);
  rounding.topBaud = 115'200;
  rounding.rounds = true;
  const std::vector<Port> ports = {Usb("/dev/ttyACM0", "A1", Board::Foreign),
                                   Usb("/dev/ttyACM1", "B2", Board::Silent), rounding,
                                   Usb("/dev/ttyUSB0", "C3", Board::Bridge)};
  FakeSerialPorts probed(ports);
  BridgeInfo info;
  std::string error;
  auto cable = OpenBridgeCable(probed, "auto", info, error);
  ASSERT_NE(cable, nullptr) << error;
  EXPECT_EQ(info.port, "/dev/ttyUSB0");
  for (const Port& p : ports) {
    const std::string& path = p.info.path;
    const FakeSerialPorts::Record& record = probed.Of(path);
    EXPECT_EQ(record.open, path == "/dev/ttyUSB0") << path;
    EXPECT_TRUE(OnlyHellos(record.sent)) << path;
    if (path == "/dev/ttyUSB0") continue;
    FakeSerialPorts named(ports);
    BridgeInfo ignored;
    EXPECT_EQ(OpenBridgeCable(named, path, ignored, error), nullptr) << path;
    EXPECT_EQ(record.sent, named.Of(path).sent) << path;
  }
}

// The board found last time (by its USB serial number) is asked alone first:
// when it answers, no other board is opened (and so reset); when it is gone
// or answers no hello, the others are asked as ever.
TEST(OpenBridgeTest, AutoAsksTheBoardFoundLastTimeFirst) {
  struct Case {
    const char* name;
    Board remembered;  // the board with serial number "K"
    const char* askFirst;
    const char* found;  // the port chosen
    int otherOpens;     // of /dev/ttyACM0's board, also a bridge
  };
  const Case cases[] = {
      {"remembered answers", Board::Bridge, "K", "/dev/ttyACM1", 0},
      {"remembered runs other code", Board::Foreign, "K", "/dev/ttyACM0", 1},
      {"remembered not plugged in", Board::Bridge, "GONE", nullptr, 1},
  };
  for (const Case& c : cases) {
    const std::vector<Port> ports = {Usb("/dev/ttyACM0", "A", Board::Bridge),
                                     Usb("/dev/ttyACM1", "K", c.remembered)};
    FakeSerialPorts system(ports);
    BridgeInfo info;
    std::string error;
    const auto cable = OpenBridgeCable(system, "auto", info, error, 300, nullptr, c.askFirst);
    if (c.found) {
      ASSERT_NE(cable, nullptr) << c.name << ": " << error;
      EXPECT_EQ(info.port, c.found) << c.name;
      EXPECT_EQ(system.Of("/dev/ttyACM1").opens, 1) << c.name;
    } else {
      // Neither is remembered: both answer, as without a memory.
      EXPECT_EQ(cable, nullptr) << c.name;
      EXPECT_NE(error.find("Several Arduino bridges answered"), std::string::npos) << error;
    }
    EXPECT_EQ(system.Of("/dev/ttyACM0").opens, c.otherOpens) << c.name;
  }
}

// What a failed opening gives back as the board that could take the bridge
// firmware: the one board port that said no hello of ours, never a second
// one, never beside a bridge, never a lost port.
TEST(OpenBridgeTest, TheMissNamesTheOneBoardThatCouldTakeTheFirmware) {
  using Kind = BridgeMiss::Kind;
  struct Case {
    const char* name;
    std::vector<Port> ports;
    const char* named;
    const char* askFirst;
    Kind kind;
    const char* port;
  };
  const Case cases[] = {
      {"another sketch",
       {Usb("/dev/ttyACM0", "A", Board::Foreign)},
       "auto",
       "",
       Kind::NoHello,
       "/dev/ttyACM0"},
      {"no firmware",
       {Usb("/dev/ttyACM0", "A", Board::Silent)},
       "auto",
       "",
       Kind::NoHello,
       "/dev/ttyACM0"},
      {"older firmware",
       {Usb("/dev/ttyACM0", "A", Board::OldFirmware)},
       "auto",
       "",
       Kind::OtherFirmware,
       "/dev/ttyACM0"},
      {"named by its path",
       {Usb("/dev/ttyACM0", "A", Board::Foreign)},
       "/dev/ttyACM0",
       "",
       Kind::NoHello,
       "/dev/ttyACM0"},
      {"named by its serial number",
       {Usb("/dev/ttyACM0", "A", Board::OlderFirmware)},
       "A",
       "",
       Kind::OtherFirmware,
       "/dev/ttyACM0"},
      {"remembered, asked first",
       {Usb("/dev/ttyACM1", "K", Board::Foreign)},
       "auto",
       "K",
       Kind::NoHello,
       "/dev/ttyACM1"},
      {"two without ours",
       {Usb("/dev/ttyACM0", "A", Board::Foreign), Usb("/dev/ttyACM1", "B", Board::Silent)},
       "auto",
       "",
       Kind::None,
       ""},
      {"beside a bridge",
       {Usb("/dev/ttyACM0", "A", Board::Foreign), Usb("/dev/ttyACM1", "B", Board::Bridge)},
       "auto",
       "",
       Kind::None,
       ""},
      {"no such port", {}, "/dev/ttyACM7", "", Kind::None, ""},
  };
  for (const Case& c : cases) {
    FakeSerialPorts system(c.ports);
    BridgeInfo info;
    std::string error;
    BridgeMiss miss{Kind::OtherFirmware, "stale"};
    OpenBridgeCable(system, c.named, info, error, 300, nullptr, c.askFirst, &miss);
    EXPECT_EQ(miss.kind, c.kind) << c.name;
    EXPECT_EQ(miss.port, c.port) << c.name;
  }
}

// Ports that stay silent for the whole hello time are waited for together:
// every port is open and asked at once (one after another, one line would be
// open at a time, and the search would take a hello time a port).
TEST(OpenBridgeTest, AutoWaitsForAllPortsAtOnce) {
  std::vector<Port> ports;
  for (const char* path : {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"})
    ports.push_back(Usb(path, "", Board::Silent));
  ports.push_back(Usb("/dev/ttyUSB0", "C3", Board::Bridge));
  FakeSerialPorts system(ports);
  BridgeInfo info;
  std::string error;
  const auto cable = OpenBridgeCable(system, "auto", info, error, 400);
  ASSERT_NE(cable, nullptr) << error;
  EXPECT_EQ(info.port, "/dev/ttyUSB0");
  EXPECT_EQ(system.MostOpenAtOnce(), 5);
  for (const Port& p : ports) EXPECT_FALSE(system.Of(p.info.path).sent.empty()) << p.info.path;
}

// A stop asked for during the hello wait ends it at the next read slice,
// however the board is reached; a silent port is otherwise read for the
// whole 3 s (60 slices), and no rate is tried after the stop.
TEST(OpenBridgeTest, AStopEndsTheHelloWaitAtOnce) {
  struct Case {
    const char* name;
    std::vector<Port> ports;
    std::string port;
  };
  const Case cases[] = {
      {"named, silent", {Usb("/dev/ttyUSB0", "N1", Board::Silent)}, "/dev/ttyUSB0"},
      {"serial number, another sketch", {Usb("/dev/ttyUSB0", "N1", Board::Foreign)}, "N1"},
      {"auto, silent ports",
       {Usb("/dev/ttyACM0", "A1", Board::Silent), Usb("/dev/ttyACM1", "B2", Board::Silent)},
       "auto"},
  };
  constexpr int kStopAtRead = 3;
  for (const Case& c : cases) {
    FakeSerialPorts system(c.ports);
    std::atomic<bool> stop{false};
    system.onRead = [&stop](const std::string&, int reads) {
      if (reads == kStopAtRead) stop = true;
    };
    BridgeInfo info;
    std::string error;
    const auto cable = OpenBridgeCable(system, c.port, info, error, 3000, &stop);
    EXPECT_EQ(cable, nullptr) << c.name;
    EXPECT_NE(error.find(BridgeStoppedText(c.ports.front().info.path)), std::string::npos)
        << c.name << ": " << error;
    for (const Port& p : c.ports)
      EXPECT_LE(system.Of(p.info.path).reads, kStopAtRead + 1) << c.name << ": " << p.info.path;
  }
}

}  // namespace
}  // namespace torvane::testing
