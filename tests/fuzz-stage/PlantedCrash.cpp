// SPDX-License-Identifier: GPL-2.0-or-later
// A fuzz target with a crash planted on the input "zzz", which libFuzzer
// finds from its seed "zz" within a second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 3 && data[0] == 'z' && data[1] == 'z' && data[2] == 'z') std::abort();
  return 0;
}
