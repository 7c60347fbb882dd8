// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/SerialPortLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "port/bridge/BridgeErrors.h"

namespace torvane {
namespace {

// The lock file of a port: its name under /dev with '/' as '_', the way
// the serial tools name theirs. Only the system's ports (under /dev) are
// locked in /run/lock; a pseudo-terminal (the simulated board's) or a node
// elsewhere keeps its lock in the temporary folder.
std::string LockPathFor(const std::string& port) {
  const bool systemPort = port.rfind("/dev/", 0) == 0 && port.rfind("/dev/pts/", 0) != 0;
  std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
  std::replace(name.begin(), name.end(), '/', '_');
  const char* folder = systemPort && access("/run/lock", W_OK) == 0 ? "/run/lock" : nullptr;
  const std::string base = folder ? folder : std::filesystem::temp_directory_path().string();
  return base + "/LCK.." + name;
}

long HolderOf(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

std::string DescribeProcess(long pid) {
  std::string name;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, name);
  const std::string number = "process " + std::to_string(pid);
  return name.empty() ? number : name + " (" + number + ")";
}

SerialPortLock::~SerialPortLock() {
  if (fd_ < 0) return;
  // Emptied before the lock goes, so that no number outlives its holder.
  [[maybe_unused]] const int emptied = ftruncate(fd_, 0);
  close(fd_);
}

bool SerialPortLock::Take(const std::string& port, std::string& error) {
  if (fd_ >= 0) return true;
  const std::string path = LockPathFor(port);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
  if (fd < 0) return true;
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const long holder = errno == EWOULDBLOCK ? HolderOf(fd) : 0;
    close(fd);
    error = BridgeHeldText(port, holder > 0 ? DescribeProcess(holder) : "another Torvane");
    return false;
  }
  // In the serial tools' form: ten columns and a newline.
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
  [[maybe_unused]] const bool noted =
      ftruncate(fd, 0) == 0 && pwrite(fd, text, static_cast<std::size_t>(n), 0) == n;
  fd_ = fd;
  return true;
}

}  // namespace torvane
