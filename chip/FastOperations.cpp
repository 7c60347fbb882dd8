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

bool QueueFastWrite(ChipProtocol& protocol, Memory memory, unsigned a, std::uint8_t d,
                    bool erased) {
  const ChipModel& chip = protocol.Chip();
  const Frame read = ReadFrameOf(chip, memory, a);
  // An erased cell holds 0xFF already.
  if (erased && d == 0xFF) {
    protocol.QueueFrame(read, true, d);
    return false;
  }
  const bool code = memory == Memory::Code;
  protocol.QueueFrame(code ? WriteCodeFrame(chip, a, d) : WriteDataFrame(chip, a, d), false);
  if (chip.pollsInSerialMode) {
    protocol.QueuePoll(read, d, kFastWriteLimitNs);
  } else {
    // No data polling in serial mode: the longest write cycle at the
    // target's crystal, then the read-back.
    protocol.WaitNs(chip.WriteCycleNs(protocol.CurrentPace().crystalHz));
    protocol.QueueFrame(read, true, d);
  }
  return true;
}

void QueueFastRead(ChipProtocol& protocol, Memory memory, unsigned a) {
  protocol.QueueFrame(ReadFrameOf(protocol.Chip(), memory, a), true);
}

}  // namespace torvane
