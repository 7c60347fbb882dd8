// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "chip/ChipCommands.h"
#include "chip/OpRequest.h"
#include "chip/OpResult.h"
#include "core/Memory.h"
#include "port/Cable.h"

namespace torvane {

// Entering and leaving the chip's serial programming mode, and frames, on a
// cable. One thread at a time drives it: the job's, or the window's for a
// menu operation (the busy flag orders the two).
class ChipProtocol {
 public:
  // stop is set from outside (a signal, the window closing) to end the
  // running operation at its next frame boundary; long sleeps end early then.
  ChipProtocol(Cable& cable, const std::atomic<bool>& stop) : cable_(cable), stop_(stop) {}

  // Opens the cable (unless this job holds it already), drives the start
  // levels and resets and enables the chip at the request's pace. With
  // queueEnable, on a cable that runs the checks itself (Chains), the enable
  // is queued rather than waited for: its answer is the first one taken
  // (TakeFrame, the chip's enable answer when it answered), and a chip that
  // does not answer holds everything queued after it.
  OpOutcome StartProgramming(const OpRequest& request, bool queueEnable = false);
  // RST pulse, then up to 32 Programming Enable frames.
  OpOutcome ResetAndEnable();
  // One more reset-and-enable, then the idle levels, then the cable is
  // closed unless a job holds it. Done, NoAnswer or PortFailed. On a cable
  // that chains, the end goes out behind what is queued (see QueueEnd) and
  // only then are the answers taken.
  OpOutcome EndProgramming();
  // The cable runs the checks itself, so the steps of an operation are
  // queued one behind the other with no turn of the host's between them.
  bool Chains() const { return chains_; }
  // On a cable that chains: queues the end of programming (the reset, the
  // enable, the idle levels) behind what is queued, so that the board runs
  // it while the last answers come back. EndProgramming then takes its
  // answer; an end held back by a failed check before it is made again.
  void QueueEnd();
  // Gives the cable back after a failed StartProgramming (unless a job holds
  // it), leaving the lines as they are.
  void AbandonProgramming() { CloseUnlessHeld(); }

  // Asked after every frame: true when the operation has to end now, because
  // the port failed or a stop was requested.
  bool MustStop();
  // Ends an operation for which MustStop held: the idle levels if the port
  // still works, the cable given back unless a job holds it. Stopped, or
  // PortFailed when the port is the reason.
  OpOutcome StopNow();
  // The port failed since the cable was opened.
  bool PortFailed() const { return portLost_; }
  // It failed while a stop was asked for: the cable gave up a wait for the
  // stop (the bridge does, on a board past its request's time), so the
  // operation ends as stopped and the failure is not told.
  bool LostToStop() const { return portLost_ && lostToStop_; }
  // Nothing more is to be sent in this job: the port failed or a stop was
  // requested.
  bool JobMustEnd() const { return portLost_ || stop_.load(); }

  // A job keeps the cable open from its first operation to its end, so that
  // no other program takes the port during the pauses between the steps.
  void HoldPort() { holdPort_ = true; }
  // The end of the job's hold: the cable is closed. Returns the port's
  // failure if closing it is what failed.
  std::string EndHold();
  // A holding job opens the cable before its first pause, so that a port
  // that is missing or refused, or a bridge without its board, is told at
  // once rather than after the pause. False when it cannot be opened (the
  // reason in TakePortError); true when it is open, or when a stop was asked
  // for (the step that follows ends as stopped). Drives no line.
  bool OpenAhead(const OpRequest& request);

  std::uint8_t SendFrame(const Frame& f);

  // Frames whose answers come later, taken in the order they were queued
  // (see Cable::RunAhead). How many frames may wait for their answers.
  std::size_t RunAhead() const { return cable_.RunAhead(); }
  std::size_t ReadAhead() const { return cable_.ReadAhead(); }
  // Queues f; its answer is taken by TakeFrame when wanted, else dropped.
  // With haltUnless set, nothing queued after f runs if its answer's last
  // byte is another one.
  void QueueFrame(const Frame& f, bool wanted, std::optional<std::uint8_t> haltUnless = {});
  // Queues the read of the code page that holds address a, in one
  // page-read frame of the chip's; TakePage takes its size bytes.
  void QueuePage(unsigned a, std::size_t size);
  // Queues a cell's write and its check (see CheckedWrite): one wanted
  // answer, the read-back, and nothing queued after it runs unless that is
  // value. polled: the end of the write is found by reading, for at most
  // endNs; otherwise endNs is its fixed wait.
  void QueueCheckedWrite(const Frame& write, const Frame& read, std::uint8_t value, bool polled,
                         std::int64_t endNs);
  // Queues the reads of count cells of memory from a: one wanted answer
  // each, the cell's byte. They go to the cable as runs, one for each stretch
  // of cells that the frame's low address byte counts through.
  void QueueReadRun(Memory memory, unsigned a, unsigned count);
  // The oldest wanted answer's last byte, or its page's bytes.
  std::uint8_t TakeFrame();
  void TakePage(std::span<std::uint8_t> out);
  // Takes the answers still to come, so that what follows runs after them
  // (and a hold on a cable that runs ahead is ended).
  void DropQueued();
  static constexpr std::size_t kMaxPageSize = 256;
  // Reads with f until bit 7 of the answer is that of expected, or until
  // limitNs have passed; the last answer.
  std::uint8_t PollFrame(const Frame& f, std::uint8_t expected, std::int64_t limitNs);
  // Waits n ticks of the 1.193182 MHz timer.
  void TickDelay(std::uint32_t ticks) { cable_.Wait(TicksToNs(ticks)); }
  void WaitNs(std::int64_t ns) { cable_.Wait(ns); }
  // Waits ms milliseconds in slices, so that a stop request ends it early;
  // false when a stop was asked for by its end.
  bool Sleep(std::uint32_t ms);

  // The port's failure found since the last call, for the result that
  // reports it; empty when there is none new.
  std::string TakePortError();
  // The chip's lines were driven since the last call.
  bool TakeTouched();
  // Whether an operation has driven the chip's lines since ForgetTouches:
  // read from another thread while a job runs (the window asks before it
  // closes during a Write that has begun to change the chip).
  bool TouchedSinceForget() const { return touchedLive_.load(); }
  void ForgetTouches() { touchedLive_ = false; }
  const ChipModel& Chip() const { return *chip_; }

  static constexpr int kEnableAttempts = 32;

 private:
  // Before the idle levels: RST's hold time, when the bit timing has no
  // wait of its own after SCK falls.
  void HoldBeforeIdle();
  // The reset pulse and the chip's settling before the enable frames.
  void ResetPulse();
  // The enable's tries queued on the cable (see Cable::QueueEnable); end
  // marks the one of a queued end.
  void QueueEnableTries(bool end);
  // Notes a failed port access once per opening; true from then on.
  bool PortLost();
  // Opens the cable at the request's pace unless it is open; false with
  // portError_ set.
  bool OpenCable(const OpRequest& request);
  void CloseUnlessHeld() {
    if (!holdPort_) Close();
  }
  void Close() {
    // The board drops RST as it closes, with no host turn before it on a
    // cable that chains: right after a frame, RST's hold time first.
    if (chains_ && afterFrame_ && !portLost_) HoldBeforeIdle();
    cable_.Close();
    open_ = false;
  }

  Cable& cable_;
  const std::atomic<bool>& stop_;
  Pace pace_;
  const ChipModel* chip_ = &ChipModelFor(ChipId::At89s8252);
  bool open_ = false;
  bool holdPort_ = false;
  bool portLost_ = false;
  bool lostToStop_ = false;
  bool touched_ = false;
  bool afterFrame_ = false;  // the last line change ended a frame
  // The answers queued on the cable, in their order: whether the caller
  // takes it (or it is dropped), and its length.
  // check: the last byte a checked one must answer (nothing queued after
  // it runs otherwise, until its answer is taken); end: the enable of a
  // queued end.
  struct QueuedAnswer {
    bool wanted;
    std::size_t size;
    std::optional<std::uint8_t> check = std::nullopt;
    bool end = false;
  };
  std::deque<QueuedAnswer> queuedAnswers_;
  // Takes the oldest answer into in (its size), noting a failed check and a
  // queued end's outcome; its last byte.
  std::uint8_t TakeOne(std::span<std::uint8_t> in);
  // Takes the unwanted answers before the oldest wanted one.
  void SkipUnwanted();
  bool chains_ = false;
  // The answers still queued that a failed check held back: they never ran.
  std::size_t heldBack_ = 0;
  // A queued end is on its way; once its answer is taken, whether it ran
  // (no failed check held it back) and the chip answered its enable.
  bool endQueued_ = false;
  bool endRan_ = false, endAnswered_ = false;
  std::atomic<bool> touchedLive_{false};
  std::string portError_;
};

}  // namespace torvane
