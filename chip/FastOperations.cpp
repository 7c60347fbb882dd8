// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/FastOperations.h"

#include "chip/ChipCommands.h"
#include "chip/ChipProtocol.h"

namespace torvane {

FastByte FastProgramByte(ChipProtocol& protocol, Memory memory, unsigned a, std::uint8_t d,
                         bool erased) {
  const bool code = memory == Memory::Code;
  const ChipModel& chip = protocol.Chip();
  const Frame read = code ? ReadCodeFrame(chip, a) : ReadDataFrame(chip, a);
  // An erased cell holds 0xFF; elsewhere the chip is asked what it holds.
  bool write = erased ? d != 0xFF : false;
  std::uint8_t back = 0;
  if (!write) {
    back = protocol.SendFrame(read);
    write = !erased && back != d;
  }
  if (write) {
    protocol.SendFrame(code ? WriteCodeFrame(chip, a, d) : WriteDataFrame(chip, a, d));
    if (chip.pollsInSerialMode) {
      back = protocol.PollFrame(read, d, kFastWriteLimitNs);
    } else {
      // No data polling in serial mode: the longest write cycle at the
      // target's crystal, then the read-back.
      protocol.WaitNs(chip.WriteCycleNs(protocol.CurrentPace().crystalHz));
      back = protocol.SendFrame(read);
    }
  }
  return {back, write};
}

}  // namespace torvane
