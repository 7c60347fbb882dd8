// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimSocket.h"

#include <fstream>

namespace torvane {

SimSocket::SimSocket(std::string path) : path_(std::move(path)), name_(ReadName()) {}

std::string SimSocket::ReadName() const {
  std::ifstream in(path_);
  std::string name;
  in >> name;
  return name == "out" ? "" : name;
}

void SimSocket::Drive(SimulatedChip& chip, bool mosi, bool sck, bool rst) {
  if (!started_) {
    started_ = true;
    chip.SetInSocket(!name_.empty());
  }
  if (rst && !rst_) {
    const std::string name = ReadName();
    if (name_.empty() && !swapping_ && !name.empty()) {
      name_ = name;
      chip.EraseAll();
      chip.SetInSocket(true);
    } else if (name != name_ && !swapping_) {
      swapping_ = true;
      name_.clear();
      chip.SetInSocket(false);
    }
    if (swapping_) pending_ = name;
    enablesAtRise_ = chip.EnableFrameCount();
  } else if (!rst && rst_ && swapping_ && chip.EnableFrameCount() > enablesAtRise_) {
    // The program has seen the empty socket: the next chip goes in.
    swapping_ = false;
    name_ = pending_;
    if (!name_.empty()) {
      chip.EraseAll();
      chip.SetInSocket(true);
    }
  }
  rst_ = rst;
  chip.DriveLines(mosi, sck, rst);
}

}  // namespace torvane
