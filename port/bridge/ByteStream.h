// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace torvane {

// The serial link to the bridge board as a stream of bytes: the real serial
// port, or an in-memory board in the tests.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Writes all of data; false with a text for the user when the port failed.
  virtual bool Write(std::span<const std::uint8_t> data, std::string& error) = 0;
  // Waits up to timeoutMs for the first byte and returns how many bytes went
  // into buffer: 0 when none came in time, -1 with a text for the user when
  // the port failed.
  virtual int Read(std::span<std::uint8_t> buffer, int timeoutMs, std::string& error) = 0;
};

}  // namespace torvane
