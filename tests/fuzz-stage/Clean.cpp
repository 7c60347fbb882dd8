// SPDX-License-Identifier: GPL-2.0-or-later
// A fuzz target that no input makes fail.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];
  return sum == 0x12345 ? 0 : 0;
}
