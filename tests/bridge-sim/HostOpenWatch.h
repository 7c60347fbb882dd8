// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace torvane::testing {

// Hears of the host opening and closing the pseudo-terminal's other side
// (inotify on its path): on a board, opening the port raises DTR, and DTR
// resets it; while no host has the port open, what the board sends is lost.
class HostOpenWatch {
 public:
  HostOpenWatch() = default;
  HostOpenWatch(const HostOpenWatch&) = delete;
  HostOpenWatch& operator=(const HostOpenWatch&) = delete;
  ~HostOpenWatch();

  // Watches path from now on; false with a text on failure.
  bool Watch(const std::string& path, std::string& error);
  // Whether the host opened it since the last call; never blocks.
  bool Opened();
  // Whether a host has it open now (as of the last Opened).
  bool HostPresent() const { return hosts_ > 0; }
  // Readable when there is news: a wait for the host may wait on it too.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  int hosts_ = 0;
};

}  // namespace torvane::testing
