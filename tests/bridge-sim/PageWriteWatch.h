// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sim_avr.h>

#include <cstddef>
#include <optional>
#include <string>

namespace torvane::testing {

// Sees each flash page the running code (a bootloader) writes with SPM, for
// the faults of an install: a page that stores one byte flipped, and a board
// unplugged once it has written so many pages. One a process.
class PageWriteWatch {
 public:
  // The page write (counted from 0) that stores its fourth byte flipped.
  std::optional<std::size_t> flipAt;
  // The board goes away once it has written this many pages.
  std::optional<std::size_t> unplugAfter;

  // Hooks into the simulator's flash; false with a text when it has none.
  bool Install(avr_t* avr, std::string& error);
  std::size_t Pages() const { return pages_; }
  bool Unplugged() const { return unplugAfter && pages_ >= *unplugAfter; }

 private:
  static int OnIoctl(avr_io_t* io, std::uint32_t ctl, void* param);

  int (*original_)(avr_io_t*, std::uint32_t, void*) = nullptr;
  std::size_t pages_ = 0;
};

}  // namespace torvane::testing
