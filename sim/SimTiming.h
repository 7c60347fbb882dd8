// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

// The levels at the chip's MOSI, SCK and RST pins.
struct PinLevels {
  bool mosi = false;
  bool sck = false;
  bool rst = false;
};

// A rising SCK edge the chip takes as a bit: RST high before and after. An
// edge in the very write that raises RST comes while the chip is still
// leaving reset and is not seen.
inline bool ClocksBit(PinLevels before, PinLevels after) {
  return !before.sck && after.sck && before.rst && after.rst;
}

// The chip's timing requirements, checked against the times its pins change.
// Each call appends a clear text for every requirement the program broke.
// The required waits are minimums: a wait of exactly the required length
// passes.
class SimTiming {
 public:
  // A data-register write at t moving the pins from before to after.
  // midFrame: the chip holds part of a frame.
  void Write(std::int64_t t, PinLevels before, PinLevels after, bool midFrame,
             std::vector<std::string>& out);
  // A status-register read at t while the pins are at levels.
  void Sample(std::int64_t t, PinLevels levels, std::vector<std::string>& out);
  // The last bit of a frame was clocked in just now; the frame keeps the
  // chip busy for busyNs after its end (0 for none). what names it.
  void FrameDone(std::int64_t busyNs, const char* what);
  // Whether the fixed waits of normal programming are checked: MOSI set-up,
  // SCK high and low and the wait after each busy frame. Fast programming
  // runs at the chip's own limits instead, which other rules check.
  void CheckProgramWaits(bool on) { programWaits_ = on; }
  // When the self-timed operation of the last busy frame ends; nullopt while
  // its end is not known yet.
  std::optional<std::int64_t> BusyEndNs() const { return busyEnd_; }

 private:
  void CheckBusy(std::int64_t t, PinLevels before, PinLevels after, std::vector<std::string>& out);

  bool programWaits_ = true;
  std::optional<std::int64_t> lastWrite_;
  // RST: the last edges, and the low time before the last rise.
  std::optional<std::int64_t> rstRose_, rstFell_, pulse_;
  bool settleChecked_ = false;   // first write after the rise looked at
  bool sessionClocked_ = false;  // first bit since the rise seen
  // SCK: the rise of the bit now clocking, the last fall in a session.
  std::optional<std::int64_t> sckRose_;
  std::int64_t sckFell_ = 0;
  bool fallPending_ = false;  // the write after that fall is still to come
  // The busy frame: armed at its last bit, its end fixed by the next write,
  // checked at the next rise of SCK that clocks a bit or change of RST.
  bool busyArmed_ = false;
  bool busyCheck_ = false;
  std::int64_t busyNs_ = 0;
  const char* busyWhat_ = "";
  std::int64_t busyFrom_ = 0;
  std::optional<std::int64_t> busyEnd_;
};

}  // namespace torvane
