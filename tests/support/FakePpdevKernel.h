// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "port/ppdev/PpdevSystem.h"
#include "sim/SimulatedChip.h"

namespace torvane::testing {

// A kernel that hands the ppdev calls to the simulated cable and fails the
// n-th call of one request with an errno.
class FakePpdevKernel final : public PpdevSystem {
 public:
  // The simulated cable is claimed as the variant the rig drives.
  FakePpdevKernel(SimulatedPort& cable, bool driver) : cable_(cable), driver_(driver) {}

  int Open(const char*, int) override { return 7; }
  int Close(int) override { return 0; }
  int Ioctl(int, unsigned long request, void* argument) override {
    calls.push_back(request);
    const int index = counts_[request]++;
    if (request == failRequest && index == failAt) {
      errno = failErrno;
      return -1;
    }
    auto* byte = static_cast<std::uint8_t*>(argument);
    switch (request) {
      case PPCLAIM: {
        std::string error;
        cable_.Claim({0x378, driver_ ? CableVariant::Driver : CableVariant::Wire, normalTiming},
                     error);
        break;
      }
      case PPRELEASE:
        cable_.Release();
        break;
      case PPWDATA:
        cable_.WritePort(0x378, *byte);
        break;
      case PPRSTATUS:
        *byte = cable_.ReadPort(0x379);
        break;
      case PPRDATA:
        *byte = cable_.ReadPort(0x378);
        break;
      default:
        break;
    }
    return 0;
  }
  int Count(unsigned long request) const {
    const auto it = counts_.find(request);
    return it == counts_.end() ? 0 : it->second;
  }

  unsigned long failRequest = 0;
  int failAt = -1;  // 0-based among the calls of failRequest
  int failErrno = ENODEV;
  // What the simulated chip is told of the pace: ppdev carries no such word.
  bool normalTiming = true;
  std::vector<unsigned long> calls;

 private:
  SimulatedPort& cable_;
  bool driver_;
  std::map<unsigned long, int> counts_;
};

}  // namespace torvane::testing
