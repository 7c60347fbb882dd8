// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace torvane {

// Which image bytes a file gave a value to: the addresses a HEX file's data
// records reach, or as much of the image as a binary file is long. A
// command that must not judge bytes the file says nothing about (verify, a
// write that fills the rest) asks it.
class ImageCoverage {
 public:
  void Mark(std::size_t index, std::size_t count = 1) {
    if (count == 0) return;
    if (covered_.size() < index + count) covered_.resize(index + count);
    for (std::size_t i = 0; i < count; ++i) covered_[index + i] = true;
  }
  bool Covers(std::size_t index) const { return index < covered_.size() && covered_[index]; }
  // How many of the count bytes from index on are covered.
  std::size_t CountIn(std::size_t index, std::size_t count) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) n += Covers(index + i) ? 1 : 0;
    return n;
  }

 private:
  std::vector<bool> covered_;
};

}  // namespace torvane
