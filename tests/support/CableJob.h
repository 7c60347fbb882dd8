// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip/BitTimings.h"
#include "chip/ChipCommands.h"
#include "core/Clock.h"
#include "port/Cable.h"

namespace torvane::testing {

inline constexpr BitTiming kNormalBits = kNormalBitTiming;

inline BitTiming FastBitsAt(std::uint32_t hz) {
  return FastBitTimingFor(hz);
}

// Power, the reset pulse, and the lines ready for the first frame, as the
// chip operations start programming mode.
inline void PowerAndReset(Cable& cable) {
  cable.Step(LineStep::StartPower);
  cable.Wait(MillisToNs(1));
  cable.Step(LineStep::StartReady);
  cable.Wait(MillisToNs(30));
  cable.SetLine(Line::Sck, false);
  cable.Wait(TicksToNs(10));
  cable.SetLine(Line::Rst, false);
  cable.Wait(MillisToNs(10));
  cable.SetLine(Line::Rst, true);
  cable.Wait(MillisToNs(25));
}

// A small write-and-verify job on the Cable interface alone, as the chip
// operations run one: programming mode, each cell written and polled (fast)
// or waited for (normal), then read back. Returns what was read.
inline std::vector<std::uint8_t> WriteAndReadBack(Cable& cable, bool fast, std::uint32_t crystalHz,
                                                  unsigned address,
                                                  const std::vector<std::uint8_t>& values,
                                                  std::string& error) {
  const BitTiming bits = fast ? FastBitsAt(crystalHz) : kNormalBits;
  auto frame = [&](const Frame& f) {
    const std::uint8_t out[3] = {f.b1, f.b2, f.b3};
    std::uint8_t in[3] = {};
    cable.Exchange(out, in, bits);
    return in[2];
  };
  CableSession session;
  session.normalTiming = !fast;
  if (!cable.Open(session, error)) return {};
  PowerAndReset(cable);
  std::vector<std::uint8_t> read;
  if (frame(ProgrammingEnableFrame()) == ChipModelFor(ChipId::At89s8252).enableAnswer) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const unsigned a = address + static_cast<unsigned>(i);
      frame(WriteCodeFrame(a, values[i]));
      if (fast) {
        const Frame r = ReadCodeFrame(a);
        const std::uint8_t out[3] = {r.b1, r.b2, r.b3};
        cable.Poll(out, bits, values[i], MillisToNs(10));
      } else {
        cable.Wait(ChipModelFor(ChipId::At89s8252).codeWriteNs);
      }
    }
    // All cells in one frame of any length.
    std::vector<std::uint8_t> out, in(3 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Frame r = ReadCodeFrame(address + static_cast<unsigned>(i));
      out.insert(out.end(), {r.b1, r.b2, r.b3});
    }
    cable.Exchange(out, in, bits);
    for (std::size_t i = 0; i < values.size(); ++i) read.push_back(in[3 * i + 2]);
  }
  if (fast) cable.Wait(TicksToNs(10));
  cable.Step(LineStep::Idle);
  cable.Close();
  cable.Failed(error);
  return read;
}

}  // namespace torvane::testing
