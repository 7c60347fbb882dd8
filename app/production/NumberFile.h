// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

// How the numbers of a run are handed out: the shared file, the first number
// when it is missing, the step, the last number and whether a failed chip's
// number goes to the next chip.
struct NumberRules {
  std::string path = {};
  std::optional<std::uint64_t> start = {};
  std::uint64_t step = 1;
  std::optional<std::uint64_t> last = {};
  bool reuseFailed = false;
};

// A number taken for one chip. take is a token of this taking alone, which
// the log line repeats, so that a later run can tell whether the line of a
// chip whose program died was written.
struct TakenNumber {
  std::uint64_t number = 0;
  std::string take;
};

// A number taken and not yet settled, as the file keeps it: who took it.
struct NumberInFlight {
  TakenNumber taken;
  std::string host;
  long pid = 0;
  std::uint64_t started = 0;  // the process's start in clock ticks after boot
};

// The shared file of numbers: the next number on its first line, as text,
// then a line per number taken and not yet settled ("taken N TOKEN HOST PID
// START") and per number given back for reuse ("free N"). Every change is
// made under a lock on FILE.lock (which serves threads and processes alike,
// each change opening it anew) and written atomically, synced to disk,
// before the call returns.
class NumberFile {
 public:
  explicit NumberFile(NumberRules rules) : rules_(std::move(rules)) {}
  const NumberRules& Rules() const { return rules_; }

  // The number the next chip gets, without taking it: the first number
  // given back for reuse or the next one; nullopt past the last number.
  // false with the reason when the file cannot be read (a missing file
  // reads as --serial-start's number, if any).
  bool Peek(std::optional<std::uint64_t>& next, std::string& error) const;

  // Makes next the number the next chip gets (the window's "next number"),
  // under the lock; the numbers in flight and given back stay.
  bool SetNext(std::uint64_t next, std::string& error);

  enum class Take { Taken, RunOver, Failed };
  // Takes the next number for one chip if fits accepts it (else Failed with
  // its reason and the file unchanged); RunOver past the last number.
  Take TakeNext(const std::function<bool(std::uint64_t, std::string&)>& fits, TakenNumber& taken,
                std::string& error);
  // The chip's line is in the log: the number is no longer in flight, and
  // with giveBack (a failed chip, with reuse) the next chip gets it.
  bool Settle(const TakenNumber& taken, bool giveBack, std::string& error);
  // Numbers taken by processes of this host that are gone, each given to
  // settle (which logs it if its line is missing) and then dropped from the
  // file; a settle that fails keeps it and ends the sweep.
  bool SweepOrphans(const std::function<bool(const NumberInFlight&, std::string&)>& settle,
                    std::string& error);

 private:
  NumberRules rules_;
};

// The host name the file and the log give.
std::string HostName();

}  // namespace torvane
