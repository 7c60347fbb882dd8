// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/HostCable.h"

#include <algorithm>
#include <array>

namespace torvane {

bool HostCable::Open(const CableSession& session, std::string& error) {
  sckFellNs_ = 0;
  plan_.Forget();
  ForgetQueued();
  return lines_.Claim(session, error);
}

std::uint8_t HostCable::Shift(std::uint8_t out, const BitTiming& t) {
  std::uint8_t received = 0;
  for (int bit = 0; bit < 8; ++bit) {
    received = static_cast<std::uint8_t>(received << 1);
    // Where the timing allows it, a bit that keeps MOSI's level leaves the
    // line alone: its set-up time runs from the change, and only the low
    // phase is left to wait.
    const PlannedBit planned = plan_.Bit((out & 0x80) != 0, t.keptLowNs > 0);
    if (planned.setsMosi) {
      lines_.SetLine(Line::Mosi, planned.level);
      mosiChangedNs_ = clock_.NowNs();
    }
    clock_.WaitUntilNs(std::max(mosiChangedNs_ + t.setupNs,
                                sckFellNs_ + (planned.setsMosi ? t.lowNs : t.keptLowNs)));
    lines_.SetLine(Line::Sck, true);
    const std::int64_t sckRose = clock_.NowNs();
    if (t.sampleEarly && lines_.Miso()) received |= 0x01;
    clock_.WaitUntilNs(sckRose + t.highNs);
    if (!t.sampleEarly && lines_.Miso()) received |= 0x01;
    out = static_cast<std::uint8_t>(out << 1);
    lines_.SetLine(Line::Sck, false);
    sckFellNs_ = clock_.NowNs();
    if (t.afterFallNs > 0) clock_.WaitNs(t.afterFallNs);
  }
  return received;
}

void HostCable::Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                         const BitTiming& timing) {
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::uint8_t in = Shift(frame[i], timing);
    if (i < answer.size()) answer[i] = in;
  }
}

std::uint8_t HostCable::Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                             std::uint8_t expected, std::int64_t limitNs) {
  std::array<std::uint8_t, 8> answer{};
  const std::span<std::uint8_t> in(answer.data(), std::min(frame.size(), answer.size()));
  const auto last = [&] { return in.empty() ? std::uint8_t{0xFF} : in.back(); };
  const auto done = [&] { return ((last() ^ expected) & 0x80) == 0; };
  const std::int64_t start = clock_.NowNs();
  do {
    Exchange(frame, in, timing);
    if (done()) return last();
  } while (clock_.NowNs() - start < limitNs);
  // The limit may have passed while this program was held up rather than
  // the chip: an answer read after it decides.
  Exchange(frame, in, timing);
  return last();
}

}  // namespace torvane
