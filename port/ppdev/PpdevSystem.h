// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace torvane {

// The system calls under the ppdev backend, so that a test can stand in for
// the kernel and fail any one of them. Each returns what the call returns
// and sets errno as it does.
class PpdevSystem {
 public:
  virtual ~PpdevSystem() = default;
  virtual int Open(const char* path, int flags) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int Close(int fd) = 0;
};

// open(2), ioctl(2) and close(2) themselves.
PpdevSystem& KernelPpdevSystem();

}  // namespace torvane
