// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "port/Cable.h"
#include "port/bridge/OpenBridge.h"

namespace torvane {

// The cable an operation asks for by its session's kind: the parallel-port
// cable on the run's port backend, or the Arduino bridge, which is opened
// (the board reset and its hello awaited) the first time it is asked for and
// opened afresh after it failed. One thread at a time drives it, as any cable.
// Where a board could take the bridge firmware, an offer (the window's) may
// install it; the bridge is then opened once more.
class CableSwitch final : public Cable {
 public:
  // Opens the bridge, given up when a stop is asked for through stop (the
  // session's, null for none); null with a text for the user. description
  // receives what the status bar says of it, miss the board that could take
  // the bridge firmware.
  using BridgeOpener =
      std::function<std::unique_ptr<Cable>(const std::atomic<bool>* stop, std::string& error,
                                           std::string& description, BridgeMiss& miss)>;
  // Asks the user about installing the bridge firmware on the board of miss
  // and does it, on the thread that opens the cable; true when it runs.
  using BridgeOffer = std::function<bool(const BridgeMiss& miss)>;

  CableSwitch(Cable& parallel, BridgeOpener openBridge)
      : parallel_(parallel), openBridge_(std::move(openBridge)) {}

  // Set before any operation runs; none (the command line's) keeps the
  // failure's text alone.
  void SetBridgeOffer(BridgeOffer offer) { offer_ = std::move(offer); }

  bool Open(const CableSession& session, std::string& error) override;
  void Close() override { current_->Close(); }
  std::string Description() const override;
  // The bridge when it is the cable in use, for what the log says of it.
  const Cable* OpenedBridge() const { return current_ == bridge_.get() ? bridge_.get() : nullptr; }
  bool Failed(std::string& reason) const override { return current_->Failed(reason); }
  void Step(LineStep step) override { current_->Step(step); }
  void SetLine(Line line, bool high) override { current_->SetLine(line, high); }
  void Wait(std::int64_t ns) override { current_->Wait(ns); }
  void Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> answer,
                const BitTiming& timing) override {
    current_->Exchange(frame, answer, timing);
  }
  std::uint8_t Poll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                    std::uint8_t expected, std::int64_t limitNs) override {
    return current_->Poll(frame, timing, expected, limitNs);
  }
  std::size_t RunAhead() const override { return current_->RunAhead(); }
  std::size_t ReadAhead() const override { return current_->ReadAhead(); }
  void Queue(std::span<const std::uint8_t> frame, const BitTiming& timing,
             std::optional<std::uint8_t> haltUnless) override {
    current_->Queue(frame, timing, haltUnless);
  }
  void QueueRead(std::span<const std::uint8_t> frame, const BitTiming& timing) override {
    current_->QueueRead(frame, timing);
  }
  void QueuePoll(std::span<const std::uint8_t> frame, const BitTiming& timing,
                 std::uint8_t expected, std::int64_t limitNs, bool haltUnlessMatch) override {
    current_->QueuePoll(frame, timing, expected, limitNs, haltUnlessMatch);
  }
  CableOperations RunsItself() const override { return current_->RunsItself(); }
  void QueueCheckedWrite(const CheckedWrite& w, const BitTiming& timing) override {
    current_->QueueCheckedWrite(w, timing);
  }
  void QueueReadRun(const ReadRun& run, const BitTiming& timing) override {
    current_->QueueReadRun(run, timing);
  }
  void QueueEnable(std::span<const std::uint8_t> frame, const BitTiming& timing,
                   std::uint8_t answer, int attempts) override {
    current_->QueueEnable(frame, timing, answer, attempts);
  }
  void TakeAnswer(std::span<std::uint8_t> answer) override { current_->TakeAnswer(answer); }

 private:
  bool OpenBridge(const CableSession& session, std::string& error);

  Cable& parallel_;
  BridgeOpener openBridge_;
  BridgeOffer offer_;
  std::unique_ptr<Cable> bridge_;
  std::string bridgeDescription_;
  Cable* current_ = &parallel_;
};

}  // namespace torvane
