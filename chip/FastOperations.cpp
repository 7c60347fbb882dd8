#include "chip/FastOperations.h"

#include "chip/ChipCommands.h"
#include "chip/ChipProtocol.h"

namespace torvane {
namespace {

// Reads the cell until its bit 7 is that of d, the chip's sign that the
// write is done, or until the limit has passed; returns the last answer.
std::uint8_t PollUntilWritten(ChipProtocol& protocol, const Frame& read, std::uint8_t d) {
  Clock& clock = protocol.Link().GetClock();
  const std::int64_t start = clock.NowNs();
  for (;;) {
    const std::uint8_t back = protocol.SendFrame(read);
    if (((back ^ d) & 0x80) == 0 || clock.NowNs() - start >= kFastWriteLimitNs) return back;
  }
}

}  // namespace

FastByte FastProgramByte(ChipProtocol& protocol, bool code, unsigned a, std::uint8_t d,
                         bool erased) {
  const Frame read = code ? ReadCodeFrame(a) : ReadDataFrame(a);
  // An erased cell holds 0xFF; elsewhere the chip is asked what it holds.
  bool write = erased ? d != 0xFF : false;
  std::uint8_t back = 0;
  if (!write) {
    back = protocol.SendFrame(read);
    write = !erased && back != d;
  }
  if (write) {
    protocol.SendFrame(code ? WriteCodeFrame(a, d) : WriteDataFrame(a, d));
    back = PollUntilWritten(protocol, read, d);
  }
  return {back, write};
}

}  // namespace torvane
