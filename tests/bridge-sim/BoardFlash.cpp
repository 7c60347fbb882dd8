// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/bridge-sim/BoardFlash.h"

#include <sim_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "port/bridge/AvrHexImage.h"

namespace torvane::testing {
namespace {

// How far past the flash's end a HEX file's code may run.
constexpr std::size_t kOverhang = 1024;

}  // namespace

bool LoadHexIntoFlash(avr_t* avr, const std::string& path, std::uint32_t& lowest,
                      std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::uint8_t> image;
  std::size_t first = 0;
  std::string why;
  const std::size_t flashSize = avr->flashend + 1;
  if (!ReadAvrHexImage(text.str(), flashSize + kOverhang, image, why, &first)) {
    error = path + ": " + why;
    return false;
  }
  if (image.size() > flashSize) {
    // Code past the flash's end (Debian's optiboot build runs 21 bytes over):
    // the simulator's flash grows to hold it, so that the bootloader runs as
    // it was built. The simulator's end-of-flash opcode follows it.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(avr->flash, image.size() + 2));
    if (!grown) {
      error = "no memory for " + path;
      return false;
    }
    avr->flash = grown;
    grown[image.size()] = AVR_OVERFLOW_OPCODE & 0xFF;
    grown[image.size() + 1] = AVR_OVERFLOW_OPCODE >> 8;
    avr->codeend = static_cast<std::uint32_t>(image.size());
  }
  // Only the bytes the records hold: a gap below them keeps what is there.
  std::copy(image.begin() + static_cast<std::ptrdiff_t>(std::min(first, image.size())), image.end(),
            avr->flash + first);
  lowest = static_cast<std::uint32_t>(first);
  return true;
}

bool LoadFlashFile(avr_t* avr, const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() != avr->flashend + 1u) {
    error = path + " is no flash of an ATmega328P";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), avr->flash);
  return true;
}

bool SaveFlashFile(const avr_t* avr, const std::string& path, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(avr->flash), avr->flashend + 1);
  if (!out.flush()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace torvane::testing
