// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/ChipModel.h"
#include "core/Memory.h"

namespace torvane {

// What an operation on the chip did.
// Identify reads the signature, for --chip auto.
enum class OpKind { Read, Write, Erase, Protect, Identify };

// How it ended.
enum class OpOutcome {
  Done,
  NoAnswer,     // the chip did not answer Programming Enable
  WriteFailed,  // a byte did not read back as written
  PortFailed,   // the port could not be opened, or an access to it failed
  Stopped,      // a stop request ended it, or kept it from starting
  WrongChip,    // the chip's signature is not the chosen chip's: nothing was written
  Protected,    // a read: the lock bits hide the flash, so nothing was read
};

// The result of one operation, from which the front ends choose their texts.
struct OpResult {
  OpKind kind = OpKind::Read;
  Memory memory = Memory::Code;
  OpOutcome outcome = OpOutcome::Done;
  unsigned count = 0;          // the bytes it was asked for
  unsigned failedAddress = 0;  // the byte that did not verify
  // The port's failure, set in the operation that found it (the user is told
  // once); later operations of the job end as PortFailed without it.
  std::string portError;
  bool touched = false;  // the chip's lines were driven
  bool erased = false;   // a Chip Erase frame went out and its wait was kept
  // After a failed write: the chip did not answer the closing enable either.
  bool silentAtClose = false;
  // NoAnswer at the opening: no chip in this operation ever answered the
  // chosen chip's enable (rather than one that went silent at the end).
  bool silentAtOpen = false;
  // Fast writes: bytes written, and bytes that already held their value.
  unsigned written = 0;
  unsigned matched = 0;
  // The chip it was asked to run on, and the signature the chip answered
  // with (Identify, WrongChip).
  ChipRef chip = ChipId::At89s8252;
  std::array<std::uint8_t, 3> signature{};
  // Lock modes 3 and 4 keep the signature from being read: the answer above
  // is then no chip's, and only an erase (which clears the lock bits) helps.
  bool signatureLocked = false;
  // A fast read: a page read disagreed with the byte reads of its first and
  // last bytes, so from that page (at failedAddress) on every byte was read
  // by itself.
  bool pageReadDistrusted = false;
  // Protected: the lock bits as the chip reads them back (bit 0 LB1).
  std::uint8_t lockBits = 0;

  bool Ok() const { return outcome == OpOutcome::Done; }
};

}  // namespace torvane
