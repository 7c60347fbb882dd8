// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane {

// Keeps a second program off a serial port while a Torvane uses it: an
// exclusive flock on a lock file named after the port ("LCK..ttyACM0" in
// /run/lock for a port under /dev, else the temporary folder) that holds the holder's process
// number, so that the one refused is told who has the port. Held from Take
// until the lock is destroyed; a holder that dies drops it with its
// descriptor, and its stale number is never read.
class SerialPortLock {
 public:
  SerialPortLock() = default;
  SerialPortLock(const SerialPortLock&) = delete;
  SerialPortLock& operator=(const SerialPortLock&) = delete;
  ~SerialPortLock();

  // False with a text for the user that names the port and its holder. A
  // place where no lock file can be made leaves the port unlocked: the
  // exclusive open still keeps others off.
  bool Take(const std::string& port, std::string& error);

 private:
  int fd_ = -1;
};

// "torvane (process 1234)": the program behind a process number, as the
// texts name it.
std::string DescribeProcess(long pid);

}  // namespace torvane
