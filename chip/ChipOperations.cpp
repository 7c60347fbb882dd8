#include "chip/ChipOperations.h"

#include "chip/FastOperations.h"

namespace torvane {
namespace {

Frame ReadFrame(Memory memory, unsigned a) {
  return memory == Memory::Code ? ReadCodeFrame(a) : ReadDataFrame(a);
}

OpResult StartResult(OpKind kind, Memory memory = Memory::Code, unsigned count = 0) {
  OpResult result;
  result.kind = kind;
  result.memory = memory;
  result.count = count;
  return result;
}

}  // namespace

OpResult& ChipOperations::Finish(OpResult& result, OpOutcome outcome) {
  if (result.outcome == OpOutcome::Done) result.outcome = outcome;
  if (std::string error = protocol_.TakePortError(); !error.empty()) {
    result.portError = std::move(error);
    // A port that failed is the reason, whatever else went wrong after it.
    if (result.outcome != OpOutcome::WriteFailed) result.outcome = OpOutcome::PortFailed;
  }
  result.touched = protocol_.TakeTouched() || result.touched;
  return result;
}

bool ChipOperations::Open(const OpRequest& request, OpResult& result) {
  const OpOutcome start = protocol_.StartProgramming(request);
  if (start != OpOutcome::Done) {
    protocol_.AbandonProgramming();
    Finish(result, start);
    return false;
  }
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return false;
  }
  return true;
}

OpResult ChipOperations::Read(Memory memory, unsigned count, unsigned imageOffset,
                              const OpRequest& request) {
  OpResult result = StartResult(OpKind::Read, memory, count);
  if (!Open(request, result)) return result;
  for (unsigned a = 0; a < count; ++a) {
    const std::uint8_t value = protocol_.SendFrame(ReadFrame(memory, a));
    // A byte from a failed port is not the chip's: it is not stored.
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    image_.Set(imageOffset + a, value);
    if (memory == Memory::Data || (a & 0x2F) == 0)
      ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  return Finish(result, protocol_.EndProgramming());
}

std::uint8_t ChipOperations::ProgramByte(Memory memory, unsigned a, std::uint8_t d) {
  if (memory == Memory::Code) {
    protocol_.SendFrame(WriteCodeFrame(a, d));
    protocol_.TickDelay(kCodeWriteTicks);
  } else {
    protocol_.SendFrame(WriteDataFrame(a, d));
    protocol_.TickDelay(kDataWriteTicks);
  }
  return protocol_.SendFrame(ReadFrame(memory, a));
}

OpResult ChipOperations::Write(Memory memory, unsigned count, unsigned imageOffset,
                               const OpRequest& request) {
  OpResult result = StartResult(OpKind::Write, memory, count);
  if (!Open(request, result)) return result;
  const bool fast = request.pace.fast;
  for (unsigned a = 0; a < count; ++a) {
    const std::uint8_t d = image_.Get(imageOffset + a);
    const FastByte done = fast ? FastProgramByte(protocol_, memory, a, d, request.erasedInJob)
                               : FastByte{ProgramByte(memory, a, d), true};
    // The byte's write, its wait and its read-back are done: a stop leaves
    // no cell half-programmed, and a byte from a failed port is not the chip's.
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    // Compared with the image byte as it is now, as the chip was told.
    if (done.back != image_.Get(imageOffset + a)) {
      result.outcome = OpOutcome::WriteFailed;
      result.failedAddress = a;
      result.silentAtClose = protocol_.EndProgramming() == OpOutcome::NoAnswer;
      return Finish(result, OpOutcome::WriteFailed);
    }
    if (fast) ++(done.written ? result.written : result.matched);
    if (memory == Memory::Data || (a & 0x1F) == 0)
      ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  return Finish(result, protocol_.EndProgramming());
}

OpResult ChipOperations::Erase(const OpRequest& request) {
  OpResult result = StartResult(OpKind::Erase);
  if (!Open(request, result)) return result;
  protocol_.SendFrame(ChipEraseFrame());
  protocol_.TickDelay(kChipEraseTicks);
  result.erased = true;
  if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  return Finish(result, protocol_.EndProgramming());
}

OpResult ChipOperations::Protect(const OpRequest& request) {
  OpResult result = StartResult(OpKind::Protect);
  if (!Open(request, result)) return result;
  for (int lockBit = 0; lockBit < 3; ++lockBit) {
    protocol_.SendFrame(WriteLockBitsFrame(lockBit));
    protocol_.TickDelay(kLockBitTicks);
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  }
  return Finish(result, protocol_.EndProgramming());
}

}  // namespace torvane
