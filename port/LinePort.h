// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "port/Cable.h"

namespace torvane {

// The programming lines one at a time, for a shifter on the host. Every call
// is one access to the hardware, made at once, even when nothing changes.
class LinePort {
 public:
  virtual ~LinePort() = default;
  virtual bool Claim(const CableSession& session, std::string& error) = 0;
  virtual void Release() = 0;
  // True once an access has failed since the last Claim, with a text for the
  // user; every later access is ignored and MISO reads as 1 until then.
  virtual bool Failed(std::string& reason) const = 0;
  virtual void Step(LineStep step) = 0;
  virtual void SetLine(Line line, bool high) = 0;
  virtual bool Miso() = 0;
};

}  // namespace torvane
