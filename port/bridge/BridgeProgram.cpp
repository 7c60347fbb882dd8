// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge cable's byte programs: a byte's write and its checked read-back
// gathered with the next bytes' into one request.
#include <algorithm>

#include "port/bridge/BridgeCable.h"
#include "port/bridge/BridgeErrors.h"
#include "port/bridge/BridgeTiming.h"

namespace torvane {
namespace {

using namespace bridge;

// The entries one request holds.
std::size_t MostEntries(std::size_t frameSize) {
  return (kMaxPayload - kProgramFixed) / (2 * frameSize + 1);
}

}  // namespace

bool BridgeCable::Programmable(std::span<const std::uint8_t> write, const BitTiming& timing) const {
  return !trace_.Tracing() && !write.empty() && write.size() <= kMaxProgramFrame &&
         BridgeCanRun(timing);
}

bool BridgeCable::Fits(const Pending& write, std::span<const std::uint8_t> read,
                       const BitTiming& timing) {
  return read.size() == write.frame.size() && timing == write.timing;
}

void BridgeCable::AddEntry(std::uint8_t mode, std::uint32_t ticks,
                           std::span<const std::uint8_t> read, std::uint8_t expected, Queued& q) {
  Pending write = std::move(*pending_);
  pending_.reset();
  if (!program_.entries.empty() &&
      (program_.mode != mode || program_.ticks != ticks || !(program_.timing == write.timing) ||
       program_.frameSize != read.size()))
    SendProgram();
  // Frames batched before the write run before it.
  SendBatch();
  if (program_.entries.empty()) {
    program_.timing = write.timing;
    program_.mode = mode;
    program_.ticks = ticks;
    program_.frameSize = read.size();
  }
  program_.bytes.insert(program_.bytes.end(), write.frame.begin(), write.frame.end());
  program_.bytes.insert(program_.bytes.end(), read.begin(), read.end());
  program_.bytes.push_back(expected);
  program_.entries.push_back({write.queued, &q, expected});
  q.sent = false;
  if (program_.entries.size() >= MostEntries(read.size())) SendProgram();
}

void BridgeCable::SendProgram() {
  if (program_.entries.empty()) return;
  Program program = std::move(program_);
  program_ = {};
  for (const ProgramEntry& e : program.entries) e.write->sent = e.read->sent = true;
  if (!Usable()) return;
  const TickTiming ticks = BridgeTicks(program.timing);
  std::vector<std::uint8_t> p(kProgramFixed + program.bytes.size());
  PutTiming(p.data(), ticks);
  p[kTimingSize] = program.mode;
  PutU32(p.data() + kTimingSize + 1, program.ticks);
  p[kTimingSize + 5] = static_cast<std::uint8_t>(program.frameSize);
  std::copy(program.bytes.begin(), program.bytes.end(), p.begin() + kProgramFixed);
  // Each entry's frames and its wait, or the poll's limit and a frame more.
  const std::int64_t entryNs =
      static_cast<std::int64_t>(BoardTicksToNs(program.ticks)) +
      (program.mode == kProgramWait ? 2 : 3) * FrameNs(program.frameSize, ticks);
  const auto count = program.entries.size();
  link_->Send(
      kCmdProgram, p, entryNs * static_cast<std::int64_t>(count),
      [this, entries = std::move(program.entries)](const std::uint8_t* a, std::size_t length) {
        if (HeldBack(a)) {
          for (const ProgramEntry& e : entries) {
            Arrived(*e.write, true);
            Arrived(*e.read, true);
          }
          return;
        }
        const std::size_t done = length == 6 ? a[4] : entries.size() + 1;
        // The board stops only at an entry that failed its check.
        if (done > entries.size() || (done < entries.size() && a[5] == entries[done].expected)) {
          link_->Fail(BridgeGarbledText(info_.port));
          return;
        }
        for (std::size_t k = 0; k < entries.size(); ++k) {
          // The entries after the one that failed did not run, and
          // their answers are dropped with the hold.
          Arrived(*entries[k].write, true);
          if (k < done) entries[k].read->answer.back() = entries[k].expected;
          if (k == done) entries[k].read->answer.back() = a[5];
          Arrived(*entries[k].read, k != done);
        }
      });
}

void BridgeCable::SendPending() {
  if (!pending_) return;
  Pending write = std::move(*pending_);
  pending_.reset();
  AddToBatch(write.frame, write.timing, *write.queued, false);
  if (write.waitNs) SendWait(*write.waitNs);
}

void BridgeCable::SendQueued() {
  SendProgram();
  SendBatch();
  SendPending();
  SendBatch();
}

}  // namespace torvane
