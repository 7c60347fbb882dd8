#include "chip/ChipOperations.h"

#include "chip/FastOperations.h"

namespace torvane {

bool ChipOperations::Open() {
  if (Fast.On) {
    fastBits_.emplace(FastBitTimingFor(Fast.CrystalHz));
    protocol_.Link().UseFastBits(&*fastBits_);
  } else {
    protocol_.Link().UseFastBits(nullptr);
  }
  protocol_.StartProgramming();
  if (protocol_.OperationFailed != 0) {
    protocol_.AbandonProgramming();
    return false;
  }
  if (protocol_.MustStop()) {
    protocol_.StopNow();
    return false;
  }
  return true;
}

void ChipOperations::ReadCodeMemory(unsigned count, unsigned imageOffset) {
  if (!Open()) return;
  for (unsigned a = 0; a < count; ++a) {
    const std::uint8_t value = protocol_.SendFrame(ReadCodeFrame(a));
    // A byte from a failed port is not the chip's: it is not stored.
    if (protocol_.MustStop()) return protocol_.StopNow();
    image_.Set(imageOffset + a, value);
    if ((a & 0x2F) == 0) ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  protocol_.EndProgramming();
  if (protocol_.PortFailed()) return;
  protocol_.Status().Format("Finished reading %u code words from program flash.", count);
}

void ChipOperations::ReadDataMemory(unsigned count, unsigned imageOffset) {
  if (!Open()) return;
  for (unsigned a = 0; a < count; ++a) {
    const std::uint8_t value = protocol_.SendFrame(ReadDataFrame(a));
    if (protocol_.MustStop()) return protocol_.StopNow();
    image_.Set(imageOffset + a, value);
    ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  protocol_.EndProgramming();
  if (protocol_.PortFailed()) return;
  protocol_.Status().Format("Finished reading %u bytes from data EEProm.", count);
}

std::uint8_t ChipOperations::ProgramByte(bool code, unsigned a, std::uint8_t d) {
  PortLink& link = protocol_.Link();
  if (code) {
    protocol_.SendFrame(WriteCodeFrame(a, d));
    link.TickDelay(kCodeWriteTicks);
  } else {
    protocol_.SendFrame(WriteDataFrame(a, d));
    link.TickDelay(kDataWriteTicks);
  }
  return protocol_.SendFrame(code ? ReadCodeFrame(a) : ReadDataFrame(a));
}

bool ChipOperations::WriteMemory(bool code, unsigned count, unsigned imageOffset) {
  if (!Open()) return false;
  const bool fast = FastNow();
  const bool erased = Fast.ErasedInJob.load();
  for (unsigned a = 0; a < count; ++a) {
    const std::uint8_t d = image_.Get(imageOffset + a);
    const FastByte done = fast ? FastProgramByte(protocol_, code, a, d, erased)
                               : FastByte{ProgramByte(code, a, d), true};
    // The byte's write, its wait and its read-back are done: a stop leaves
    // no cell half-programmed, and a byte from a failed port is not the chip's.
    if (protocol_.MustStop()) {
      protocol_.StopNow();
      return false;
    }
    // Compared with the image byte as it is now, as the chip was told.
    if (done.back != image_.Get(imageOffset + a)) {
      FailWrite(code, a);
      return false;
    }
    if (fast) ++(done.written ? Fast.Written : Fast.Matched);
    if (!code || (a & 0x1F) == 0) ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  protocol_.EndProgramming();
  return !protocol_.PortFailed();
}

void ChipOperations::FailWrite(bool code, unsigned a) {
  protocol_.EndProgramming();
  protocol_.Fail();
  if (code)
    protocol_.Status().Format("Error writing code word #%u to program flash.", a);
  else
    protocol_.Status().Format("Error writing word #%u to data EEProm.", a);
}

void ChipOperations::WriteCodeMemory(unsigned count, unsigned imageOffset) {
  if (WriteMemory(true, count, imageOffset))
    protocol_.Status().Format("Finished writing %u code words to program flash.", count);
}

void ChipOperations::WriteDataMemory(unsigned count, unsigned imageOffset) {
  if (WriteMemory(false, count, imageOffset))
    protocol_.Status().Format("Finished writing %u bytes to data EEProm.", count);
}

void ChipOperations::EraseChip() {
  if (!Open()) return;
  protocol_.SendFrame(ChipEraseFrame());
  protocol_.Link().TickDelay(kChipEraseTicks);
  Fast.ErasedInJob = true;
  if (protocol_.MustStop()) return protocol_.StopNow();
  protocol_.EndProgramming();
  if (protocol_.PortFailed()) return;
  protocol_.Status().Set(kEraseFinished);
  protocol_.ShowStatus();
  JobPause(1000);
}

void ChipOperations::ProtectChip() {
  if (!Open()) return;
  for (int lockBit = 0; lockBit < 3; ++lockBit) {
    protocol_.SendFrame(WriteLockBitsFrame(lockBit));
    protocol_.Link().TickDelay(kLockBitTicks);
    if (protocol_.MustStop()) return protocol_.StopNow();
  }
  protocol_.EndProgramming();
  if (protocol_.PortFailed()) return;
  protocol_.Status().Set(kProtectFinished);
  protocol_.ShowStatus();
  JobPause(1000);
}

}  // namespace torvane
