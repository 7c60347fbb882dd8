// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "port/Cable.h"
#include "port/bridge/BridgeLink.h"
#include "port/bridge/BridgeTrace.h"
#include "port/bridge/ByteStream.h"

namespace torvane {

// What the bridge board told about itself, for the status bar.
struct BridgeInfo {
  std::string port;          // the device, /dev/ttyACM0
  std::string serialNumber;  // the USB serial number, where the port has one
  std::string description;   // the port's USB product text, where it has one
  std::string name;          // the board's own name
  std::string firmwareVersion;
  std::string latencyNote = {};  // what the port's driver was asked for (SerialLine)
};

// The Arduino bridge as a cable: every call becomes a request to the board,
// which runs it on its own timer. Line steps, line changes, waits, queued
// frames and operations are streamed without waiting for their answers
// (within the board's window); an exchange or a poll waits for its answer.
// The board runs the operations itself: a checked write is an entry of a byte
// program, a run of reads a run request. A queued frame's check is made on
// the board, which then holds back what follows it until this cable has seen
// the answer and resumes it. The lines are those of Wire Mode; the session's
// variant does not apply.
class BridgeCable final : public Cable {
 public:
  // Waits for the hello of the board on stream (it has just been opened, so
  // the board resets) for up to helloTimeoutMs, or until a stop is asked
  // for through stop (null for none). Null with a text for the user when
  // the board is not a bridge of this version; result (when given)
  // receives what the board did instead, for a caller that offers a remedy.
  static std::unique_ptr<BridgeCable> Connect(std::unique_ptr<ByteStream> stream, BridgeInfo info,
                                              std::string& error, int helloTimeoutMs = 3000,
                                              const std::atomic<bool>* stop = nullptr,
                                              BridgeLink::HelloResult* result = nullptr);

  const BridgeInfo& Info() const { return info_; }
  // Receives the expanded trace lines ("<us> <W|R> <port> <value>") as the
  // answers come in; an empty sink stops them.
  void SetTraceSink(BridgeTrace::Sink sink) { trace_.SetSink(std::move(sink)); }

  bool Open(const CableSession& session, std::string& error) override;
  void Close() override;
  bool Failed(std::string& reason) const override;
  void Step(LineStep step) override;
  void SetLine(Line line, bool high) override;
  void Wait(std::int64_t ns) override;
  void Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                const BitTiming& timing) override;
  std::uint8_t Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                    std::uint8_t expected, std::int64_t limitNs) override;
  std::size_t RunAhead() const override { return normalTiming_ ? kRunAheadNormal : kRunAheadFast; }
  // Two of the longest runs at either timing: a stop of a read waits for
  // them (about 1.1 s at the normal timing).
  std::size_t ReadAhead() const override { return kRunAheadFast; }
  void Queue(std::span<const std::uint8_t> frame, const BitTiming& timing,
             std::optional<std::uint8_t> haltUnless) override;
  void QueueRead(std::span<const std::uint8_t> frame, const BitTiming& timing) override;
  void QueuePoll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                 std::uint8_t expected, std::int64_t limitNs, bool haltUnlessMatch) override;
  CableOperations RunsItself() const override { return {true, true, true}; }
  void QueueCheckedWrite(const CheckedWrite& w, const BitTiming& timing) override;
  void QueueReadRun(const ReadRun& run, const BitTiming& timing) override;
  void QueueEnable(std::span<const std::uint8_t> frame, const BitTiming& timing,
                   std::uint8_t answer, int attempts) override;
  void TakeAnswer(std::span<std::uint8_t> answer) override;

  // Enough frames to cover an answer's round trip many times over (a frame
  // takes 4 ms at the normal timing, well under 1 ms at the fast one) and
  // to fill two batches (at the fast timing two of the longest runs); no
  // more, since a stop waits for what is queued. The window bounds what is
  // on its way to the board in bytes.
  static constexpr std::size_t kRunAheadNormal = 74;
  static constexpr std::size_t kRunAheadFast = 2 * bridge::kMaxRunFrames + 8;
  // The first run to an idle board, and the last of what the caller queued.
  static constexpr std::size_t kFirstRunFrames = 16;
  static constexpr std::size_t kLastRunFrames = 8;
  // A batch of frames fits one exchange request, after its timing.
  static constexpr std::size_t kBatchBytes = bridge::kMaxPayload - 9;

 private:
  BridgeCable(std::unique_ptr<ByteStream> stream, BridgeInfo info);

  // An answer the caller takes later; done once it came (or was held back).
  struct Queued {
    std::vector<std::uint8_t> answer;
    bool done = false;
    bool failedCheck = false;
    bool sent = true;  // false while it waits in the batch
    // The caller takes it before it goes on: what is gathered behind it
    // goes to the board when it is waited for.
    bool beforeTheRest = false;
  };
  // Unchecked frames queued one after another at one timing go to the board
  // as one exchange: the chip takes frames as one stream of bits, and the
  // board's work for a request and its answer is then shared by all of
  // them. The cells of a run of reads, handed in pieces or whole, go as a
  // run request that the board makes from the first frame, answering with
  // each one's last byte. A batch goes out once it holds half the frames run
  // ahead (so that one runs while the next fills), before anything else is
  // sent, and when an answer in it is taken.
  struct Batched {
    Queued* queued;  // null for a frame whose answer nobody takes
    std::size_t size;
    bool lastOnly;  // a read: its answer is the last byte
  };
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::vector<Batched> frames;
    BitTiming timing;
    bool run = false;  // the cells of one run so far
    // A run's own frame of cell 0, the byte that counts up, and the cell
    // after the last one in the batch.
    std::vector<std::uint8_t> runFirst;
    std::size_t index = 0;
    std::size_t nextCell = 0;
  };
  // Byte programs (kCmdProgram): checked writes handed one after another at
  // one timing, whose ends are of one kind and length, are the entries of a
  // program that the board runs frame after frame, answering once for all
  // its entries. Not while tracing: the trace is expanded from each frame's
  // own stamps. A program and a batch are sent in the order they were handed
  // and never hold frames queued out of it (the two are never both open).
  struct ProgramEntry {
    Queued* read;
    std::uint8_t expected;
  };
  struct Program {
    std::vector<std::uint8_t> bytes;  // the entries as the request carries them
    std::vector<ProgramEntry> entries;
    BitTiming timing;
    std::uint8_t mode = 0;
    std::uint32_t ticks = 0;
    std::size_t frameSize = 0;
  };
  // Whether w can be an entry of a program.
  bool Programmable(const CheckedWrite& w, const BitTiming& timing) const;
  void AddEntry(const CheckedWrite& w, const BitTiming& timing, Queued& q);
  void SendProgram();
  // A checked write as the frames and the wait it is made of.
  void SendCheckedWrite(const CheckedWrite& w, const BitTiming& timing, Queued& q);
  // Everything queued and not sent yet.
  void SendQueued();
  // Forgets it instead.
  void DropUnsent();
  void SendWait(std::int64_t ns);

  // A cell of a run: the run and the cell's number in it.
  struct RunCell {
    const ReadRun& run;
    std::size_t cell;
  };
  // Adds frame to the batch; cell is set for a cell of a run, q is null for
  // an answer nobody takes.
  void AddToBatch(std::span<const std::uint8_t> frame, const BitTiming& timing, Queued* q,
                  bool lastOnly, const RunCell* cell);
  // Whether cell is the next one of the batch's run.
  bool ContinuesRun(const RunCell& cell) const;
  void SendBatch();
  // The same for the last frames the caller queues, as two runs where it is
  // one: the board's answer to the last frames, which the caller waits
  // for, is then short, and the long one goes out while they run.
  void SendLastBatch();
  void SendRun(Batch batch);

  void SendStamped(std::uint8_t command, const std::vector<std::uint8_t>& payload,
                   std::function<void(std::uint32_t)> onStamp, std::int64_t boardNs = 0);
  // Sends the requests of an exchange into answer (0xFF first); with check,
  // the last one is checked on the board. onDone runs once the last one is
  // answered or held back, with whether it passed its check. frameSize: the
  // frames the bytes are made of, each kept within one request where it
  // fits; 0 when the bytes are one frame.
  void SendExchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                    const BitTiming& timing, std::optional<std::uint8_t> check,
                    std::function<void(bool passed)> onDone, std::size_t frameSize = 0);
  // A poll; with attempts (not 0) one of the whole answer byte instead, of
  // at most that many frames (limitNs then unused).
  void SendPoll(std::span<const std::uint8_t> frame, const BitTiming& timing, std::uint8_t expected,
                std::int64_t limitNs, bool check, std::uint8_t& last,
                std::function<void(bool passed)> onDone, int attempts = 0);
  // A queued answer is in; one that failed its check holds the board.
  void Arrived(Queued& q, bool passed);
  // A request held back by the board: right only after a failed check.
  bool HeldBack(const std::uint8_t* payload);
  // After the answer of a failed check was taken: what was held back is
  // answered, the board resumes, and the answers not taken are dropped.
  void Resume();
  bool Usable() const { return open_ && !link_->Failed(scratch_); }

  std::unique_ptr<ByteStream> stream_;
  BridgeInfo info_;
  std::unique_ptr<BridgeLink> link_;
  BridgeTrace trace_;
  bool open_ = false;
  bool held_ = false;  // a check failed on the board, which holds back what follows
  bool normalTiming_ = true;
  std::deque<Queued> answers_;
  Batch batch_;
  Program program_;
  bool queuedSinceTake_ = false;
  mutable std::string scratch_;
};

}  // namespace torvane
