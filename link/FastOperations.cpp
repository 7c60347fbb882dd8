#include "link/FastOperations.h"

#include "link/ChipOperations.h"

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

bool FastWriteMemory(ChipOperations& ops, bool code, unsigned count, unsigned imageOffset) {
  ChipProtocol& protocol = ops.Protocol();
  ImageBuffer& image = ops.Image();
  FastMode& fast = ops.Fast;
  const bool erased = fast.ErasedInJob.load();
  for (unsigned a = 0; a < count; ++a) {
    const std::uint8_t d = image.Get(imageOffset + a);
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
    // The byte is written and read back, or only read: a stop leaves no
    // cell half-programmed, and a byte from a failed port is not the chip's.
    if (protocol.MustStop()) {
      protocol.StopNow();
      return false;
    }
    if (back != image.Get(imageOffset + a)) {
      ops.FailWrite(code, a);
      return false;
    }
    ++(write ? fast.Written : fast.Matched);
    if (!code || (a & 0x1F) == 0) ops.ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  protocol.EndProgramming();
  return !protocol.PortFailed();
}

}  // namespace torvane
