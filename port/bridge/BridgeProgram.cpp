// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge cable's checked writes: each an entry of a byte program, which
// gathers the next bytes' into one request.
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

bool BridgeCable::Programmable(const CheckedWrite& w, const BitTiming& timing) const {
  // A fixed wait the board's timer compares in one range; a poll's limit is
  // cut to it.
  const bool endFits =
      w.polled ||
      (w.endNs > 0 && NsToBoardTicks(static_cast<std::uint64_t>(w.endNs)) <= kMaxProgramTicks);
  return !trace_.Tracing() && !w.write.empty() && w.write.size() <= kMaxProgramFrame &&
         w.read.size() == w.write.size() && BridgeCanRun(timing) && endFits;
}

void BridgeCable::QueueCheckedWrite(const CheckedWrite& w, const BitTiming& timing) {
  queuedSinceTake_ = true;
  // A deque keeps its elements in place, so the program may hold them.
  answers_.push_back({std::vector<std::uint8_t>(1, 0xFF)});
  Queued& q = answers_.back();
  if (Programmable(w, timing))
    AddEntry(w, timing, q);
  else
    SendCheckedWrite(w, timing, q);
}

void BridgeCable::AddEntry(const CheckedWrite& w, const BitTiming& timing, Queued& q) {
  const std::uint8_t mode = w.polled ? kProgramPoll : kProgramWait;
  const std::uint32_t ticks =
      w.polled ? PollLimitTicks(w.endNs) : NsToBoardTicks(static_cast<std::uint64_t>(w.endNs));
  if (!program_.entries.empty() &&
      (program_.mode != mode || program_.ticks != ticks || !(program_.timing == timing) ||
       program_.frameSize != w.read.size()))
    SendProgram();
  // Frames batched before the write run before it.
  SendBatch();
  if (program_.entries.empty()) {
    program_.timing = timing;
    program_.mode = mode;
    program_.ticks = ticks;
    program_.frameSize = w.read.size();
  }
  program_.bytes.insert(program_.bytes.end(), w.write.begin(), w.write.end());
  program_.bytes.insert(program_.bytes.end(), w.read.begin(), w.read.end());
  program_.bytes.push_back(w.value);
  program_.entries.push_back({&q, w.value});
  q.sent = false;
  if (program_.entries.size() >= MostEntries(w.read.size())) SendProgram();
}

void BridgeCable::SendCheckedWrite(const CheckedWrite& w, const BitTiming& timing, Queued& q) {
  // The write frame's answer is nobody's.
  if (!w.write.empty() && w.write.size() <= kBatchBytes) {
    AddToBatch(w.write, timing, nullptr, false, nullptr);
  } else {
    SendQueued();
    auto in = std::make_shared<std::vector<std::uint8_t>>(w.write.size(), 0xFF);
    SendExchange(w.write, *in, timing, std::nullopt, [in](bool) {});
  }
  SendQueued();
  if (w.polled) {
    SendPoll(w.read, timing, w.value, w.endNs, true, q.answer[0],
             [this, &q](bool passed) { Arrived(q, passed); });
    return;
  }
  SendWait(w.endNs);
  // The read-back's last byte is its answer.
  auto in = std::make_shared<std::vector<std::uint8_t>>(w.read.size(), 0xFF);
  SendExchange(w.read, *in, timing, w.value, [this, &q, in](bool passed) {
    if (!in->empty()) q.answer[0] = in->back();
    Arrived(q, passed);
  });
}

void BridgeCable::SendProgram() {
  if (program_.entries.empty()) return;
  Program program = std::move(program_);
  program_ = {};
  for (const ProgramEntry& e : program.entries) e.read->sent = true;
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
          for (const ProgramEntry& e : entries) Arrived(*e.read, true);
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
          if (k < done) entries[k].read->answer.back() = entries[k].expected;
          if (k == done) entries[k].read->answer.back() = a[5];
          Arrived(*entries[k].read, k != done);
        }
      });
}

void BridgeCable::SendQueued() {
  SendProgram();
  SendBatch();
}

}  // namespace torvane
