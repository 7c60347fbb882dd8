// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace torvane::testing {

// A trace's digest, FNV-1a with 64 bits: the trace tests compare it with the
// one taken when the trace was known to be right.
inline std::uint64_t FnvDigest(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace torvane::testing
