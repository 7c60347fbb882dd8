// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "chip/ChipProtocol.h"
#include "chip/OpRequest.h"
#include "chip/OpResult.h"
#include "core/Memory.h"
#include "image/ImageBuffer.h"

namespace torvane {

// Where an operation is: range 0..total, position done.
using ProgressReport = std::function<void(std::uint16_t total, unsigned done)>;

// Read, write, erase and lock the chip as a whole. Each call enters
// programming mode, does its work, leaves it again and returns what
// happened. Chip address a maps to image byte imageOffset + a.
class ChipOperations {
 public:
  ChipOperations(ChipProtocol& protocol, ImageBuffer& image, ProgressReport progress)
      : protocol_(protocol), image_(image), progress_(std::move(progress)) {}

  OpResult Read(Memory memory, unsigned count, unsigned imageOffset, const OpRequest& request);
  OpResult Write(Memory memory, unsigned count, unsigned imageOffset, const OpRequest& request);
  OpResult Erase(const OpRequest& request);
  OpResult Protect(const OpRequest& request);
  // One try at the chip in the socket: the reset pulse and the enable frames,
  // nothing else, then the target's idle levels (RST low). Done when a chip
  // answered, NoAnswer for an empty socket.
  OpResult Answers(const OpRequest& request);
  // Reads the signature of a chip that has one; nothing is written.
  OpResult Identify(const OpRequest& request);
  // The lock bits as the chip reads them back (bit 0 LB1), for a chip that
  // can; nullopt otherwise or on failure.
  std::optional<std::uint8_t> ReadLockBits(const OpRequest& request);

  ChipProtocol& Protocol() { return protocol_; }
  ImageBuffer& Image() { return image_; }
  void ReportProgress(std::uint16_t total, unsigned done) {
    if (progress_) progress_(total, done);
  }

 private:
  // Enters programming mode; false with result's outcome set when the
  // operation cannot go on. With chain, on a cable that runs the checks
  // itself, the enable and the signature are checked on the board and not
  // waited for: the operation queues its first steps behind them and then
  // asks Started.
  bool Open(const OpRequest& request, OpResult& result, bool chain = false);
  // Where Open chained its checks: their answers, taken once the operation
  // has queued its first steps. Go on; Stop with result's outcome set (the
  // board held back what was queued); or Again: the chip was told apart
  // anew after the board held back the queued steps, and the operation goes
  // on (an erase of a chip whose lock bits hide its signature) by sending
  // its steps once more.
  enum class Start { Go, Stop, Again };
  Start Started(const OpRequest& request, OpResult& result);
  // A frame whose answer nobody takes: queued on a cable that chains, sent
  // at once on any other.
  void SendUnchecked(const Frame& f);
  // Closes the result: the outcome (unless one is set already), the port's
  // new failure and whether the chip was touched.
  OpResult& Finish(OpResult& result, OpOutcome outcome);
  // Queues byte d's write at the fixed timing, its wait and its read-back,
  // which is the one wanted answer and is checked against d.
  void QueueProgramByte(const ChipModel& chip, Memory memory, unsigned a, std::uint8_t d);
  // Before anything is written to a chip with a signature: false with the
  // result's outcome WrongChip when the chip answers with another one (an
  // erase goes ahead where the lock bits hide the signature).
  bool SignatureMatches(const ChipModel& chip, OpResult& result);
  std::array<std::uint8_t, 3> ReadSignature(const ChipModel& chip);
  // True when the chip's lock bits are in a mode that keeps its signature
  // from being read.
  bool LocksHideSignature(const ChipModel& chip);
  // The lock bits as the chip reads them back (bit 0 LB1).
  std::uint8_t ReadLocks(const ChipModel& chip);
  // Before a read of a chip that can tell its lock bits: false with the
  // result's outcome Protected when they hide the flash, whose bytes would
  // read as blank.
  bool FlashReadable(const ChipModel& chip, OpResult& result);

  ChipProtocol& protocol_;
  ImageBuffer& image_;
  ProgressReport progress_;
  // Open queued its checks, and Started has not taken their answers yet.
  bool startQueued_ = false;
};

}  // namespace torvane
