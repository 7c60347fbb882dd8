// SPDX-License-Identifier: GPL-2.0-or-later
// What the web edition's C library (emscripten 3.1.6) lacks of glibc's,
// built on what it has.
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned /*flags*/) {
  // getentropy gives at most 256 bytes a call; the callers ask for a few.
  if (length > 256 || getentropy(buffer, length) != 0) return -1;
  return static_cast<ssize_t>(length);
}
