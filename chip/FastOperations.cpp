// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/FastOperations.h"

#include "chip/ChipCommands.h"
#include "chip/ChipProtocol.h"

namespace torvane {
namespace {

Frame ReadFrameOf(const ChipModel& chip, Memory memory, unsigned a) {
  return memory == Memory::Code ? ReadCodeFrame(chip, a) : ReadDataFrame(chip, a);
}

}  // namespace

bool QueueFastWrite(ChipProtocol& protocol, Memory memory, unsigned a, std::uint8_t d, bool erased,
                    std::uint32_t crystalHz) {
  const ChipModel& chip = protocol.Chip();
  const Frame read = ReadFrameOf(chip, memory, a);
  // An erased cell holds 0xFF already.
  if (erased && d == 0xFF) {
    protocol.QueueFrame(read, true, d);
    return false;
  }
  const Frame write =
      memory == Memory::Code ? WriteCodeFrame(chip, a, d) : WriteDataFrame(chip, a, d);
  // Without data polling in serial mode: the longest write cycle at the
  // target's crystal, then the read-back.
  if (chip.pollsInSerialMode)
    protocol.QueueCheckedWrite(write, read, d, true, kFastWriteLimitNs);
  else
    protocol.QueueCheckedWrite(write, read, d, false, chip.WriteCycleNs(crystalHz));
  return true;
}

}  // namespace torvane
