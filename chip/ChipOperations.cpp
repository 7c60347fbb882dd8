// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip/ChipOperations.h"

#include <algorithm>
#include <array>
#include <deque>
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
  if (result.outcome == OpOutcome::PortFailed && protocol_.LostToStop())
    result.outcome = OpOutcome::Stopped;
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

std::uint8_t ChipOperations::ReadLocks(const ChipModel& chip) {
  return static_cast<std::uint8_t>(
      (protocol_.SendFrame(ReadLockBitsFrame(chip)) >> chip.lockReadShift) & 0x07);
}

bool ChipOperations::LocksHideSignature(const ChipModel& chip) {
  if (chip.readLock == 0) return false;
  return chip.LocksHide(ReadLocks(chip));
}

bool ChipOperations::FlashReadable(const ChipModel& chip, OpResult& result) {
  if (chip.readLock == 0) return true;
  const std::uint8_t bits = ReadLocks(chip);
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return false;
  }
  if (!chip.LocksHide(bits)) return true;
  result.lockBits = bits;
  const OpOutcome end = protocol_.EndProgramming();
  Finish(result, end == OpOutcome::NoAnswer ? OpOutcome::NoAnswer : OpOutcome::Protected);
  return false;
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
  // A chip that does not answer the closing enable either has gone: what
  // it answered was no signature.
  const OpOutcome end = protocol_.EndProgramming();
  Finish(result, end == OpOutcome::NoAnswer ? OpOutcome::NoAnswer : OpOutcome::WrongChip);
  return false;
}

bool ChipOperations::Open(const OpRequest& request, OpResult& result, bool chain) {
  startQueued_ = false;
  const OpOutcome start = protocol_.StartProgramming(request, chain);
  if (start != OpOutcome::Done) {
    result.silentAtOpen = start == OpOutcome::NoAnswer;
    protocol_.AbandonProgramming();
    Finish(result, start);
    return false;
  }
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return false;
  }
  // Nothing is written to, read from or compared with a chip that says it
  // is another one: its bytes would be the wrong chip's.
  // A read asks the lock bits first: a chip that hides its flash hides its
  // signature too, and is protected rather than another chip.
  const ChipModel& chip = request.Chip();
  if (chain && protocol_.Chains()) {
    // Each byte of the signature checked where it is read: a chip that
    // says it is another one holds the board before any step of the
    // operation reaches it.
    if (chip.HasSignature())
      for (unsigned i = 0; i < chip.signature.size(); ++i)
        protocol_.QueueFrame(ReadSignatureFrame(chip, i), true, chip.signature[i]);
    startQueued_ = true;
    return true;
  }
  if (result.kind == OpKind::Read && !FlashReadable(chip, result)) return false;
  if (result.kind != OpKind::Identify && chip.HasSignature()) return SignatureMatches(chip, result);
  return true;
}

OpResult ChipOperations::Answers(const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Identify);
  const OpOutcome start = protocol_.StartProgramming(request);
  if (start != OpOutcome::Done && start != OpOutcome::NoAnswer) {
    protocol_.AbandonProgramming();
    return Finish(result, start);
  }
  result.silentAtOpen = start == OpOutcome::NoAnswer;
  // The idle levels either way: a port that fails there is the outcome.
  const OpOutcome end = protocol_.StopNow();
  return Finish(result, end == OpOutcome::PortFailed ? end : start);
}

ChipOperations::Start ChipOperations::Started(const OpRequest& request, OpResult& result) {
  if (!startQueued_) return Start::Go;
  startQueued_ = false;
  const ChipModel& chip = request.Chip();
  const bool enabled = protocol_.TakeFrame() == chip.enableAnswer;
  std::array<std::uint8_t, 3> signature{};
  if (chip.HasSignature())
    for (std::uint8_t& byte : signature) byte = protocol_.TakeFrame();
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return Start::Stop;
  }
  if (!enabled) {
    // As a start that found no chip: the lines are left as they are.
    protocol_.DropQueued();
    result.silentAtOpen = true;
    protocol_.AbandonProgramming();
    Finish(result, OpOutcome::NoAnswer);
    return Start::Stop;
  }
  if (!chip.HasSignature()) return Start::Go;
  if (signature == chip.signature) {
    result.signature = signature;
    return Start::Go;
  }
  // The board stopped at the first byte that differed: the signature is
  // read again whole, and the chip told apart as an unchained start does.
  protocol_.DropQueued();
  return SignatureMatches(chip, result) ? Start::Again : Start::Stop;
}

void ChipOperations::SendUnchecked(const Frame& f) {
  if (protocol_.Chains())
    protocol_.QueueFrame(f, false);
  else
    protocol_.SendFrame(f);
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
  // Whatever the signature: the lock bits are what is asked for.
  OpResult result = StartResult(request, OpKind::Identify);
  if (!Open(request, result)) return std::nullopt;
  const std::uint8_t bits = ReadLocks(chip);
  if (protocol_.MustStop()) {
    Finish(result, protocol_.StopNow());
    return std::nullopt;
  }
  if (!Finish(result, protocol_.EndProgramming()).Ok()) return std::nullopt;
  return bits;
}

OpResult ChipOperations::Read(Memory memory, unsigned count, unsigned imageOffset,
                              const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Read, memory, count);
  if (!Open(request, result)) return result;
  const ChipModel& chip = request.Chip();
  // Reads change nothing, so a cable that runs ahead gets the next frames
  // while the answers of the earlier ones come back.
  const unsigned ahead = static_cast<unsigned>(protocol_.ReadAhead());
  // At the fast pace whole pages come in one frame each, a quarter of the
  // clocks of their bytes read one by one. The page read's header is the
  // datasheet's text, which no chip has confirmed: each page's first and
  // last bytes are read again singly, queued behind it, and a page that
  // disagrees with them ends the page reads for the rest of the operation.
  bool paged = request.pace.fast && memory == Memory::Code && chip.readPage != 0;
  const unsigned pageSize = chip.pageSize;
  unsigned a = 0, queued = 0;
  for (; paged && count - a >= pageSize; a += pageSize) {
    for (; count - queued >= pageSize && queued - a <= ahead * pageSize; queued += pageSize) {
      protocol_.QueuePage(queued, pageSize);
      protocol_.QueueReadRun(memory, queued, 1);
      protocol_.QueueReadRun(memory, queued + pageSize - 1, 1);
    }
    std::array<std::uint8_t, ChipProtocol::kMaxPageSize> page{};
    protocol_.TakePage(std::span(page.data(), pageSize));
    const std::uint8_t first = protocol_.TakeFrame();
    const std::uint8_t last = protocol_.TakeFrame();
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    if (page[0] != first || page[pageSize - 1] != last) {
      // The pages queued behind it are not taken either: from here on every
      // byte is read by itself.
      protocol_.DropQueued();
      queued = a;
      paged = false;
      result.pageReadDistrusted = true;
      result.failedAddress = a;
      break;
    }
    for (unsigned i = 0; i < pageSize; ++i) image_.Set(imageOffset + a + i, page[i]);
    ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  // The cells after the last whole page (every cell, unpaged) as runs of
  // reads, as far ahead as the cable runs.
  for (; a < count; ++a) {
    if (queued < count && queued - a <= ahead) {
      const unsigned upTo = std::min(count, a + ahead + 1);
      protocol_.QueueReadRun(memory, queued, upTo - queued);
      queued = upTo;
    }
    const std::uint8_t value = protocol_.TakeFrame();
    // A byte from a failed port is not the chip's: it is not stored.
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    image_.Set(imageOffset + a, value);
    // The code bar moves at cells 0x00 and 0x10 of every 64 (bits 0-3 and 5
    // clear): as often as a Write's every 32, in the uneven steps a Read has
    // always shown, whose positions the front ends' reports keep.
    if (memory == Memory::Data || (a & 0x2F) == 0)
      ReportProgress(static_cast<std::uint16_t>(count), a);
  }
  return Finish(result, protocol_.EndProgramming());
}

void ChipOperations::QueueProgramByte(const ChipModel& chip, Memory memory, unsigned a,
                                      std::uint8_t d) {
  if (memory == Memory::Code)
    protocol_.QueueCheckedWrite(WriteCodeFrame(chip, a, d), ReadFrame(chip, memory, a), d, false,
                                chip.codeWriteNs);
  else
    protocol_.QueueCheckedWrite(WriteDataFrame(chip, a, d), ReadFrame(chip, memory, a), d, false,
                                chip.dataWriteNs);
}

OpResult ChipOperations::Write(Memory memory, unsigned count, unsigned imageOffset,
                               const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Write, memory, count);
  if (!Open(request, result, true)) return result;
  const ChipModel& chip = request.Chip();
  const bool fast = request.pace.fast;
  // Without an erase the fast pace reads each cell first and writes only
  // those that differ.
  const bool readFirst = fast && !request.erasedInJob;
  // What a queued answer is for: the read before the decision, or the
  // read-back that ends a byte's write (or its read, for an erased 0xFF).
  struct Step {
    unsigned a;
    std::uint8_t d;  // the byte the chip is told
    bool readBack;
    bool written;
  };
  // Each byte's write, its wait and its read-back go out together, so a
  // stop leaves no cell half-programmed. A cable that runs ahead gets the
  // next bytes' steps while the earlier answers come back; each read-back
  // is checked where the frames run, so that when one differs nothing
  // queued behind it is written.
  const std::size_t ahead = protocol_.RunAhead();
  std::deque<Step> steps;
  const auto queueWrite = [&](unsigned a, std::uint8_t d) {
    if (fast) {
      const bool written =
          QueueFastWrite(protocol_, memory, a, d, request.erasedInJob, request.pace.crystalHz);
      steps.push_back({a, d, true, written});
    } else {
      QueueProgramByte(chip, memory, a, d);
      steps.push_back({a, d, true, true});
    }
  };
  unsigned next = 0;
  // The reads whose answer decides whether their cell is written: until
  // none is left nothing more is known to be the memory's last step.
  std::size_t undecided = 0;
  for (;;) {
    // Nothing more is begun once the job has to end.
    for (; next < count && steps.size() <= ahead && !protocol_.JobMustEnd(); ++next) {
      const std::uint8_t d = image_.Get(imageOffset + next);
      if (readFirst) {
        protocol_.QueueReadRun(memory, next, 1);
        steps.push_back({next, d, false, false});
        ++undecided;
      } else {
        queueWrite(next, d);
      }
    }
    // Behind the memory's last step the end of programming, so that the
    // board goes on to it while the last answers come back.
    if (next == count && undecided == 0 && !protocol_.JobMustEnd()) protocol_.QueueEnd();
    if (Started(request, result) == Start::Stop) return result;
    if (steps.empty()) {
      if (next < count) return Finish(result, protocol_.StopNow());
      break;
    }
    const Step step = steps.front();
    steps.pop_front();
    const std::uint8_t back = protocol_.TakeFrame();
    // A byte from a failed port is not the chip's. On a stop the steps
    // already queued run whole before the idle levels.
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    if (!step.readBack) {
      --undecided;
      if (back != step.d) {
        queueWrite(step.a, step.d);
        continue;
      }
      ++result.matched;
    } else if (back != step.d) {
      // Compared with the byte the chip was told, as the cable checked it.
      result.outcome = OpOutcome::WriteFailed;
      result.failedAddress = step.a;
      result.silentAtClose = protocol_.EndProgramming() == OpOutcome::NoAnswer;
      return Finish(result, OpOutcome::WriteFailed);
    } else if (fast) {
      ++(step.written ? result.written : result.matched);
    }
    // Every 32 code cells, every data cell (see the Read's).
    if (memory == Memory::Data || (step.a & 0x1F) == 0)
      ReportProgress(static_cast<std::uint16_t>(count), step.a);
  }
  return Finish(result, protocol_.EndProgramming());
}

OpResult ChipOperations::Erase(const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Erase);
  if (!Open(request, result, true)) return result;
  const ChipModel& chip = request.Chip();
  SendUnchecked(ChipEraseFrame(chip));
  protocol_.WaitNs(chip.eraseNs);
  const Start start = Started(request, result);
  if (start == Start::Stop) return result;
  if (start == Start::Again) {
    protocol_.SendFrame(ChipEraseFrame(chip));
    protocol_.WaitNs(chip.eraseNs);
  }
  result.erased = true;
  if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  // The lock bits that hid the signature are gone with the erase: the
  // signature now tells whether this was the chip chosen.
  if (result.signatureLocked) {
    result.signature = ReadSignature(chip);
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
    if (result.signature != chip.signature) result.outcome = OpOutcome::WrongChip;
  }
  return Finish(result, protocol_.EndProgramming());
}

OpResult ChipOperations::Protect(const OpRequest& request) {
  OpResult result = StartResult(request, OpKind::Protect);
  if (!Open(request, result, true)) return result;
  const ChipModel& chip = request.Chip();
  for (std::size_t lockBit = 0; lockBit < chip.lockSeconds.size(); ++lockBit) {
    SendUnchecked(WriteLockBitsFrame(chip, static_cast<int>(lockBit)));
    protocol_.WaitNs(chip.lockNs);
    if (protocol_.MustStop()) return Finish(result, protocol_.StopNow());
  }
  // (Only an erase goes on past another chip's signature.)
  if (Started(request, result) != Start::Go) return result;
  return Finish(result, protocol_.EndProgramming());
}

}  // namespace torvane
