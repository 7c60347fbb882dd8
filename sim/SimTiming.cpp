// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimTiming.h"

#include <algorithm>
#include <cstdio>

#include "chip/BitTimings.h"
#include "core/Clock.h"

namespace torvane {
namespace {

// The waits of normal programming, which the program's own bit keeps.
constexpr std::int64_t kMosiSetupNs = kNormalBitTiming.setupNs;
constexpr std::int64_t kSckHighNs = kNormalBitTiming.highNs;
constexpr std::int64_t kSckLowNs = kNormalBitTiming.afterFallNs;
constexpr std::int64_t kRstHoldNs = TicksToNs(10);
constexpr std::int64_t kResetPulseNs = MillisToNs(10);
constexpr std::int64_t kSettleNs = MillisToNs(25);

std::string Duration(std::int64_t ns) {
  char text[32];
  if (ns >= 1'000'000)
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
  else
    std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(ns) / 1e3);
  return text;
}

// "SCK rose 30.2 us after the previous port write (needs 33.5 us)".
void Complain(std::vector<std::string>& out, const char* subject, std::int64_t took,
              const std::string& after, std::int64_t needs) {
  out.push_back(std::string(subject) + " " + Duration(took) + " " + after + " (needs " +
                Duration(needs) + ")");
}

}  // namespace

void SimTiming::Write(std::int64_t t, PinLevels before, PinLevels after, bool midFrame,
                      std::vector<std::string>& out) {
  CheckBusy(t, before, after, out);
  if (fallPending_) {
    fallPending_ = false;
    if (programWaits_ && t - sckFell_ < kSckLowNs)
      Complain(out, "port write", t - sckFell_, "after SCK fell", kSckLowNs);
  }

  if (before.rst && !after.rst) {
    // Dropping RST before the chip has settled, or in the middle of a frame,
    // abandons nothing; only the end of a complete session needs the hold.
    const bool settled = rstRose_ && t - *rstRose_ >= kSettleNs;
    if (settled && !midFrame && lastWrite_ && t - *lastWrite_ < kRstHoldNs)
      Complain(out, "RST fell", t - *lastWrite_, "after the previous port write", kRstHoldNs);
    rstFell_ = t;
  }
  if (!before.rst && after.rst) {
    pulse_.reset();
    if (rstFell_) pulse_ = t - *rstFell_;
    rstRose_ = t;
    settleChecked_ = false;
    sessionClocked_ = false;
    sckRose_.reset();
  }
  // The chip takes nothing for 25 ms after RST rises; a write that drops RST
  // again asks nothing of it.
  if (before.rst && after.rst && !settleChecked_) {
    settleChecked_ = true;
    if (rstRose_ && t - *rstRose_ < kSettleNs)
      Complain(out, "port write", t - *rstRose_, "after RST rose", kSettleNs);
  }

  if (!before.sck && after.sck) {
    sckRose_.reset();
    if (!after.rst) {
      out.push_back("SCK rose while RST was low");
    } else if (ClocksBit(before, after)) {
      // A short reset pulse matters only once the session it began is used:
      // the start levels raise RST briefly before the real pulse.
      if (!sessionClocked_) {
        sessionClocked_ = true;
        if (pulse_ && *pulse_ < kResetPulseNs)
          Complain(out, "reset pulse of", *pulse_, "before the first bit", kResetPulseNs);
      }
      if (programWaits_ && lastWrite_ && t - *lastWrite_ < kMosiSetupNs)
        Complain(out, "SCK rose", t - *lastWrite_, "after the previous port write", kMosiSetupNs);
      sckRose_ = t;
    }
  }
  if (before.sck && !after.sck && before.rst && after.rst && sckRose_) {
    if (programWaits_ && t - *sckRose_ < kSckHighNs)
      Complain(out, "SCK fell", t - *sckRose_, "after it rose", kSckHighNs);
    sckRose_.reset();
    sckFell_ = t;
    fallPending_ = true;
  }
  lastWrite_ = t;
}

void SimTiming::Sample(std::int64_t t, PinLevels levels, std::vector<std::string>& out) {
  if (programWaits_ && levels.rst && levels.sck && sckRose_ && t - *sckRose_ < kSckHighNs)
    Complain(out, "MISO read", t - *sckRose_, "after SCK rose", kSckHighNs);
}

void SimTiming::FrameDone(std::int64_t busyNs, const char* what) {
  if (busyNs == 0) return;
  busyArmed_ = true;
  busyCheck_ = false;
  busyNs_ = busyNs;
  busyWhat_ = what;
  busyEnd_.reset();
}

void SimTiming::CheckBusy(std::int64_t t, PinLevels before, PinLevels after,
                          std::vector<std::string>& out) {
  if (busyArmed_) {
    // This write ends the frame's last bit (SCK falls); the bit period, and
    // with it the frame, ends one low phase later.
    busyArmed_ = false;
    busyCheck_ = true;
    // At the fast timing the frame ends with that fall.
    busyFrom_ = programWaits_ ? t + kSckLowNs : t;
    busyEnd_ = busyFrom_ + busyNs_;
  } else if (busyCheck_ && (ClocksBit(before, after) || before.rst != after.rst)) {
    // The chip takes nothing in while it is busy: what counts is the next
    // bit it is handed, or the end of its session, not MOSI moving alone.
    busyCheck_ = false;
    const char* subject = before.rst == after.rst ? "SCK rose"
                          : after.rst             ? "RST rose"
                                                  : "RST fell";
    if (t < *busyEnd_)
      Complain(out, subject, std::max<std::int64_t>(0, t - busyFrom_),
               std::string("after a ") + busyWhat_ + " frame", busyNs_);
  }
}

}  // namespace torvane
