// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/HostOpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane::testing {

HostOpenWatch::~HostOpenWatch() {
  if (fd_ >= 0) close(fd_);
}

bool HostOpenWatch::Watch(const std::string& path, std::string& error) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    error = "cannot watch " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool HostOpenWatch::Opened() {
  alignas(inotify_event) char buffer[4096];
  bool opened = false;
  for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) {
        opened = true;
        ++hosts_;
      }
      // (The simulator's own side was open before the watch began.)
      if ((event->mask & IN_CLOSE) && hosts_ > 0) --hosts_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return opened;
}

}  // namespace torvane::testing
