#include "chip/FastOperations.h"

#include "chip/ChipCommands.h"
#include "chip/ChipProtocol.h"

namespace torvane {

FastByte FastProgramByte(ChipProtocol& protocol, Memory memory, unsigned a, std::uint8_t d,
                         bool erased) {
  const bool code = memory == Memory::Code;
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
    back = protocol.PollFrame(read, d, kFastWriteLimitNs);
  }
  return {back, write};
}

}  // namespace torvane
