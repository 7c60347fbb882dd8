// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's serial ports as the bridge opens them. A serial port held by
// one Torvane: a second opening is refused with a text that names the port
// and its holder, before it opens the port (which would reset the board
// under the first), and the port is free again once the first lets it go.
// A name that is no serial port is told as such.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST(SerialPorts, ANameThatIsNoSerialPortIsToldAsSuch) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("torvane-serial-" + std::to_string(getpid()));
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "file") << "x";
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A character device that is no terminal: as root one of this test's own
  // (the null device's numbers), so that its lock stays out of /run/lock.
  const fs::path ownNull = dir / "null";
  const std::string device =
      geteuid() == 0 && mknod(ownNull.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0
          ? ownNull.string()
          : "/dev/null";
  const std::pair<std::string, const char*> cases[] = {
      {device, "a device of another kind"},
      {(dir / "folder").string(), "a folder"},
      {(dir / "file").string(), "a regular file"},
      {(dir / "fifo").string(), "a FIFO"},
  };
  for (const auto& [path, what] : cases) {
    std::string error;
    EXPECT_EQ(SystemSerialPorts().Open(path, error), nullptr) << path;
    EXPECT_NE(error.find(path + " is not a serial port (it is " + what + ")"), std::string::npos)
        << error;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace torvane
