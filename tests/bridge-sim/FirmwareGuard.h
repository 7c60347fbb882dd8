// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the simulator does not check by itself: libsimavr fetches and loads
// from its flash array at any address it is given, so a firmware that jumps
// past its image or reads the flash past its end would make the simulator
// read foreign memory (or crash) instead of failing. Called before each
// instruction; a fault ends the run with a text.
#include <sim_avr.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace torvane::testing {

inline std::string FirmwareFault(const avr_t& avr) {
  char text[160];
  const std::uint32_t pc = avr.pc;
  if (pc >= avr.codeend) {
    std::snprintf(text, sizeof text, "ran past the end of its image (pc 0x%x, cycle %llu)",
                  static_cast<unsigned>(pc), static_cast<unsigned long long>(avr.cycle));
    return text;
  }
  const unsigned sp = avr.data[0x5D] | (avr.data[0x5E] << 8);
  if (sp > avr.ramend) {
    std::snprintf(text, sizeof text, "took more off its stack than it put on (sp 0x%x at pc 0x%x)",
                  sp, static_cast<unsigned>(pc));
    return text;
  }
  const unsigned opcode = avr.flash[pc] | (avr.flash[pc + 1] << 8);
  // lpm/elpm in all their forms read the flash at Z.
  const bool readsFlash = opcode == 0x95C8 || opcode == 0x95D8 || (opcode & 0xFE0C) == 0x9004;
  const unsigned z = avr.data[30] | (avr.data[31] << 8);
  if (readsFlash && z > avr.flashend) {
    std::snprintf(text, sizeof text,
                  "read the flash at 0x%x, past its end 0x%x (pc 0x%x, cycle %llu)", z,
                  static_cast<unsigned>(avr.flashend), static_cast<unsigned>(pc),
                  static_cast<unsigned long long>(avr.cycle));
    return text;
  }
  return {};
}

}  // namespace torvane::testing
