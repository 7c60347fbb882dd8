// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock/VirtualClock.h"

struct gpiod_chip;

namespace torvane::testing {

// What the fake libgpiod (FakeGpiod.cpp, linked in place of the real
// library) pretends the kernel has: GPIO chips with their lines, lines held
// by drivers, and an open that fails. The C functions the GPIO cable calls
// act on the one board Board() returns. Safe to use from a job thread; the
// callbacks run under the board's (recursive) lock.
class FakeGpioBoard {
 public:
  static FakeGpioBoard& Board();

  // No chips, no faults, no callbacks, counters and log cleared.
  void Reset();
  void AddChip(const std::string& name, unsigned lineCount, const std::string& label = "");
  // Every open fails with this errno (0: opens work again).
  void FailOpen(int err);
  // A driver holds the line; consumer may be empty.
  void HoldLine(const std::string& chip, unsigned offset, const std::string& consumer);
  // From now on every set and get fails with ENODEV, as when a USB expander
  // is pulled out.
  void Unplug();

  // Called after each request of outputs and each bulk set, once per call,
  // with the output level of every line of the chip (by offset).
  void OnOutputs(std::function<void(const std::vector<int>& levels)> outputs);
  // Gives the level of an input line when it is read.
  void OnInput(std::function<int(unsigned offset)> input);
  // Each set and get moves clock on by ns, as a system call takes time.
  void SetCallCost(VirtualClock* clock, std::int64_t ns);

  // Chips open now, lines requested now.
  int OpenChips() const;
  int RequestedLines() const;
  // Bulk sets and single gets so far.
  std::size_t SetCalls() const;
  std::size_t GetCalls() const;
  // Opens, requests, releases and closes in order, e.g. "open gpiochip0",
  // "request output 10,11,25 = 0,0,0 by torvane", "request input 9 by
  // torvane", "release 10,11,25", "release 9", "close gpiochip0".
  std::vector<std::string> Log() const;

  // For the C functions.
  std::recursive_mutex& Mutex() const { return mutex_; }
  gpiod_chip* Find(const std::string& descr);
  void Note(const std::string& entry) { log_.push_back(entry); }
  void ChipOpened(int delta) { openChips_ += delta; }
  void CountSet() { ++sets_; }
  void CountGet() { ++gets_; }
  void Spend();
  int OpenError() const { return openError_; }
  bool Unplugged() const { return unplugged_; }
  void OutputsChanged(gpiod_chip* chip);
  int Input(unsigned offset);

 private:
  mutable std::recursive_mutex mutex_;
  std::map<std::string, std::unique_ptr<gpiod_chip>> chips_;
  int openError_ = 0;
  bool unplugged_ = false;
  int openChips_ = 0;
  std::size_t sets_ = 0, gets_ = 0;
  std::vector<std::string> log_;
  std::function<void(const std::vector<int>&)> outputs_;
  std::vector<int> levels_;  // handed to outputs_, kept to spare an allocation per call
  std::function<int(unsigned)> input_;
  VirtualClock* clock_ = nullptr;
  std::int64_t costNs_ = 0;
};

}  // namespace torvane::testing
