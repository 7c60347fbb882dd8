// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace torvane::testing {

// Runs work on a thread of its own and returns what it returns. Should work
// still wait on the FIFO after a few seconds, the FIFO's other end is opened
// (both ways, which frees a reader and a writer alike) and the test fails,
// instead of hanging until ctest's timeout.
template <typename Work>
auto WithoutBlockingOn(const std::string& fifo, Work work) {
  auto result = std::async(std::launch::async, work);
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "blocked on the FIFO " << fifo;
  }
  return result.get();
}

}  // namespace torvane::testing
