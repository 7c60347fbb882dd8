// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "sim/SimulatedChip.h"

namespace torvane {

// The simulated chip's socket, worked from outside through a small text
// file, so that a test can take the chip out and put in another while a run
// waits for it. The file holds the name of the chip in the socket (any word;
// empty, missing or "out" for an empty socket). A new name is a chip taken
// out and a new, blank one put in: the socket stays empty until a reset
// pulse has found it so (a Programming Enable went unanswered), as when a
// person swaps chips between a program's tries. The file is read at each
// rise of RST, so it costs nothing during an operation.
class SimSocket {
 public:
  explicit SimSocket(std::string path);

  // The chip's lines as the cable drives them; passes them on to chip.
  void Drive(SimulatedChip& chip, bool mosi, bool sck, bool rst);

 private:
  std::string ReadName() const;

  std::string path_;
  bool started_ = false;
  bool rst_ = false;
  std::string name_;     // the chip in the socket, empty for none
  std::string pending_;  // the chip that goes in once the socket was seen empty
  bool swapping_ = false;
  std::size_t enablesAtRise_ = 0;
};

}  // namespace torvane
