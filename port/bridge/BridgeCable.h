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
};

// The Arduino bridge as a cable: every call becomes a request to the board,
// which runs it on its own timer. Line steps, line changes, waits and queued
// frames are streamed without waiting for their answers (within the board's
// window); an exchange or a poll waits for its answer. A queued frame's check
// is made on the board, which then holds back what follows it until this
// cable has seen the answer and resumes it. The lines are those of Wire
// Mode; the session's variant does not apply.
class BridgeCable final : public Cable {
 public:
  // Waits for the hello of the board on stream (it has just been opened, so
  // the board resets) for up to helloTimeoutMs. Null with a text for the
  // user when the board is not a bridge of this version.
  static std::unique_ptr<BridgeCable> Connect(std::unique_ptr<ByteStream> stream, BridgeInfo info,
                                              std::string& error, int helloTimeoutMs = 3000);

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

 private:
  BridgeCable(std::unique_ptr<ByteStream> stream, BridgeInfo info);

  // An answer the caller takes later; done once it came (or was held back).
  struct Queued {
    std::vector<std::uint8_t> answer;
    bool done = false;
    bool failedCheck = false;
    bool sent = true;  // false while it waits in the batch
  };
  // Unchecked frames queued one after another at one timing go to the board
  // as one exchange: the chip takes frames as one stream of bits, and the
  // board's work for a request and its answer is then shared by all of
  // them. Reads of consecutive cells (frames that differ from the first
  // only in one byte, one more each time) go as a run that the board makes
  // from the first frame, answering with each one's last byte. A batch goes
  // out once it holds half the frames run ahead (so that one runs while the
  // next fills), before anything else is sent, and when an answer in it is
  // taken.
  struct Batched {
    Queued* queued;
    std::size_t size;
    bool lastOnly;  // a read: its answer is the last byte
  };
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::vector<Batched> frames;
    BitTiming timing;
    bool run = true;        // reads of consecutive cells so far
    std::size_t index = 0;  // the byte that counts up, once two are in
  };
  // Byte programs (kCmdProgram): a write frame, then either a wait and a
  // checked read of the same length or a checked poll, is an entry of a
  // program that the board runs frame after frame, answering once for all
  // its entries. A write that may begin an entry waits as pending (with the
  // wait after it) until the call after it tells. Not while tracing: the
  // trace is expanded from each frame's own stamps. A program, a batch and
  // the pending write are sent in this order and never hold frames queued
  // out of it (a program and a batch are never both open).
  struct Pending {
    std::vector<std::uint8_t> frame;
    BitTiming timing;
    Queued* queued;
    std::optional<std::int64_t> waitNs;
  };
  struct ProgramEntry {
    Queued* write;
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
  bool Programmable(std::span<const std::uint8_t> write, const BitTiming& timing) const;
  // Whether read completes the pending write's entry.
  static bool Fits(const Pending& write, std::span<const std::uint8_t> read,
                   const BitTiming& timing);
  void AddEntry(std::uint8_t mode, std::uint32_t ticks, std::span<const std::uint8_t> read,
                std::uint8_t expected, Queued& q);
  void SendProgram();
  // The pending write as it would have gone without programs.
  void SendPending();
  // Everything queued and not sent yet.
  void SendQueued();
  // Forgets it instead.
  void DropUnsent();
  void SendWait(std::int64_t ns);

  void AddToBatch(std::span<const std::uint8_t> frame, const BitTiming& timing, Queued& q,
                  bool lastOnly);
  // Whether frame is the next of the batch's run (finding the byte that
  // counts up from the second frame on).
  bool ContinuesRun(std::span<const std::uint8_t> frame, std::size_t& index) const;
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
  // answered or held back, with whether it passed its check.
  void SendExchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                    const BitTiming& timing, std::optional<std::uint8_t> check,
                    std::function<void(bool passed)> onDone);
  void SendPoll(std::span<const std::uint8_t> frame, const BitTiming& timing, std::uint8_t expected,
                std::int64_t limitNs, bool check, std::uint8_t& last,
                std::function<void(bool passed)> onDone);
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
  std::optional<Pending> pending_;
  mutable std::string scratch_;
};

}  // namespace torvane
