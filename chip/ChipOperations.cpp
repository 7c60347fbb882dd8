// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/ChipOperations.h"

#include <array>
#include <span>

#include "chip/FastOperations.h"

namespace torvane {
namespace {

Frame ReadFrame(const ChipModel& chip, Memory memory, unsigned a) {
  return memory == Memory::Code ? ReadCodeFrame(chip, a) : ReadDataFrame(chip, a);
}

OpResult StartResult(const OpRequest& request, OpKind kind, Memory memory = Memory::Code,
                     unsigned count = 0) {
  OpResult result;
  result.kind = kind;
  result.chip = request.chip;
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

std::array<std::uint8_t, 3> ChipOperations::ReadSignature(const ChipModel& chip) {
  std::array<std::uint8_t, 3> signature{};
  for (unsigned i = 0; i < signature.size(); ++i)
    signature[i] = protocol_.SendFrame(ReadSignatureFrame(chip, i));
  return signature;
}

bool ChipOperations::LocksHideSignature(const ChipModel& chip) {
  if (chip.readLock == 0) return false;
  const std::uint8_t bits = protocol_.SendFrame(ReadLockBitsFrame(chip)) >> chip.lockReadShift;
  // Lock bits 1 and 2 both programmed: mode 3 or 4.
  return (bits & 0x03) == 0x03;
}

bool ChipOperations::SignatureMatches(const ChipModel& chip, OpResult& result) {
  result.signature = ReadSignature(chip);
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return false;
  }
  if (result.signature == chip.signature) return true;
  result.signatureLocked = LocksHideSignature(chip);
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return false;
  }
  // A chip answering the chosen chip's enable whose lock bits hide its
  // signature may still be erased: otherwise a protected chip could never
  // be programmed again. What is written after the erase is checked anew.
  if (result.signatureLocked && result.kind == OpKind::Erase) return true;
  result.outcome = OpOutcome::WrongChip;
  Finish(result, protocol_.EndProgramming());
  return false;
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
  // Nothing is written to a chip that says it is another one.
  const ChipModel& chip = request.Chip();
  const bool writes = result.kind != OpKind::Read && result.kind != OpKind::Identify;
  if (writes && chip.HasSignature()) return SignatureMatches(chip, result);
  return true;
}

OpResult ChipOperations::Identify(const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Identify);
  if (!Open(request, result)) return result;
  result.signature = ReadSignature(request.Chip());
  if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  if (!ChipModelWithSignature(result.signature))
    result.signatureLocked = LocksHideSignature(request.Chip());
  if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  return Finish(result, protocol_.EndProgramming());
}

std::optional<std::uint8_t> ChipOperations::ReadLockBits(const OpRequest& request) {
  const ChipModel& chip = request.Chip();
  if (chip.readLock == 0) return std::nullopt;
  OpResult result = StartResult(request, OpKind::Read);
  if (!Open(request, result)) return std::nullopt;
  const std::uint8_t back = protocol_.SendFrame(ReadLockBitsFrame(chip));
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return std::nullopt;
  }
  if (!Finish(result, protocol_.EndProgramming()).Ok()) return std::nullopt;
  return static_cast<std::uint8_t>((back >> chip.lockReadShift) & 0x07);
}

OpResult ChipOperations::Read(Memory memory, unsigned count, unsigned imageOffset,
                              const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Read, memory, count);
  if (!Open(request, result)) return result;
  const ChipModel& chip = request.Chip();
  // At the fast pace whole pages come in one frame each, a quarter of the
  // clocks of their bytes read one by one.
  const bool paged = request.pace.fast && memory == Memory::Code && chip.readPage != 0;
  unsigned a = 0;
  for (; paged && count - a >= chip.pageSize; a += chip.pageSize) {
    std::array<std::uint8_t, ChipProtocol::kMaxPageSize> page{};
    protocol_.ReadPage(a, std::span(page.data(), chip.pageSize));
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    for (unsigned i = 0; i < chip.pageSize; ++i) image_.Set(imageOffset + a + i, page[i]);
    ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  // The bytes after the last whole page, one frame each.
  for (; a < count; ++a) {
    const std::uint8_t value = protocol_.SendFrame(ReadFrame(chip, memory, a));
    // A byte from a failed port is not the chip's: it is not stored.
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    image_.Set(imageOffset + a, value);
    if (memory == Memory::Data || (a & 0x2F) == 0)
      ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  return Finish(result, protocol_.EndProgramming());
}

std::uint8_t ChipOperations::ProgramByte(const ChipModel& chip, Memory memory, unsigned a,
                                         std::uint8_t d) {
  if (memory == Memory::Code) {
    protocol_.SendFrame(WriteCodeFrame(chip, a, d));
    protocol_.WaitNs(chip.codeWriteNs);
  } else {
    protocol_.SendFrame(WriteDataFrame(chip, a, d));
    protocol_.WaitNs(chip.dataWriteNs);
  }
  return protocol_.SendFrame(ReadFrame(chip, memory, a));
}

OpResult ChipOperations::Write(Memory memory, unsigned count, unsigned imageOffset,
                               const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Write, memory, count);
  if (!Open(request, result)) return result;
  const ChipModel& chip = request.Chip();
  const bool fast = request.pace.fast;
  for (unsigned a = 0; a < count; ++a) {
    const std::uint8_t d = image_.Get(imageOffset + a);
    const FastByte done = fast ? FastProgramByte(protocol_, memory, a, d, request.erasedInJob)
                               : FastByte{ProgramByte(chip, memory, a, d), true};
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
  OpResult result = StartResult(request, OpKind::Erase);
  if (!Open(request, result)) return result;
  const ChipModel& chip = request.Chip();
  protocol_.SendFrame(ChipEraseFrame(chip));
  protocol_.WaitNs(chip.eraseNs);
  result.erased = true;
  if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  return Finish(result, protocol_.EndProgramming());
}

OpResult ChipOperations::Protect(const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Protect);
  if (!Open(request, result)) return result;
  const ChipModel& chip = request.Chip();
  for (int lockBit = 0; lockBit < 3; ++lockBit) {
    protocol_.SendFrame(WriteLockBitsFrame(chip, lockBit));
    protocol_.WaitNs(chip.lockNs);
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  }
  return Finish(result, protocol_.EndProgramming());
}

}  // namespace torvane
