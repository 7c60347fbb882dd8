// SPDX-License-Identifier: GPL-2.0-or-later
// A serial port held by one Torvane: a second opening is refused with a text
// that names the port and its holder, before it opens the port (which would
// reset the board under the first), and the port is free again once the
// first lets it go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "port/bridge/SerialPortLock.h"
#include "port/bridge/SerialPorts.h"

namespace torvane {
namespace {

// A pseudo-terminal's far end, standing in for a board's port.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string path;
};

TEST(SerialPortLock, ASecondOpeningIsRefusedAndNamesTheHolder) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  std::string error;
  auto first = SystemSerialPorts().Open(pty.path, error);
  ASSERT_NE(first, nullptr) << error;

  std::string refused;
  EXPECT_EQ(SystemSerialPorts().Open(pty.path, refused), nullptr);
  EXPECT_NE(refused.find("The serial port " + pty.path + " is held by "), std::string::npos)
      << refused;
  EXPECT_NE(refused.find("(process " + std::to_string(getpid()) + ")"), std::string::npos)
      << refused;
  EXPECT_EQ(DescribeProcess(getpid()).find("process "), DescribeProcess(getpid()).find('(') + 1);

  first.reset();
  auto again = SystemSerialPorts().Open(pty.path, error);
  EXPECT_NE(again, nullptr) << "the port stayed locked: " << error;
}

}  // namespace
}  // namespace torvane
