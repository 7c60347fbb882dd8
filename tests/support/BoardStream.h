// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "firmware/BridgeProtocol.h"
#include "port/bridge/ByteStream.h"
#include "tests/support/SimulatedBridge.h"

namespace torvane::testing {

// The serial link to the host-built bridge board, in memory, with the ways a
// real one goes wrong on request.
class BoardStream final : public ByteStream {
 public:
  enum class Board {
    Bridge,         // our firmware: says hello after its reset
    Silent,         // nothing ever comes back
    Foreign,        // another sketch: prints text
    OldFirmware,    // a bridge hello of another protocol version
    OlderFirmware,  // our protocol, a firmware before this one's minor version
    OtherProtocol,  // this firmware's version, another protocol number
  };

  BoardStream(SimulatedBridge& bridge, Board board) : bridge_(bridge), board_(board) {
    if (board == Board::Bridge) bridge_.board.Start();
    if (board == Board::Foreign) Queue("Hello from another sketch\r\n");
    if (OldHello()) SendOldHello();
  }

  // Bytes from the host at these positions (counted from 0) arrive flipped.
  std::set<std::size_t> damageToBoard;
  // Requests (one write each) for which this says true arrive with a
  // broken CRC.
  std::function<bool(std::span<const std::uint8_t> request)> damageRequest;
  // Bytes from the board at these positions arrive flipped.
  std::set<std::size_t> damageToHost;
  // The board is unplugged once the host has sent this many bytes.
  std::size_t unplugAfter = SIZE_MAX;
  // The board restarts (and says hello) once the host has sent this many.
  std::size_t restartAfter = SIZE_MAX;
  // Once the host has sent this many bytes the board hangs in a wait: it
  // takes nothing more in and only ever says it is busy.
  std::size_t busyAfter = SIZE_MAX;
  // The busy messages it sent so far; onBusy (where set) hears of each.
  std::size_t busySent = 0;
  std::function<void()> onBusy;
  // After a request for which this gives n, the next n reads find nothing,
  // as if the board were that many read slices late.
  std::function<int(std::span<const std::uint8_t> request)> lateAfter;
  // Requests for which this says true arrive with another sequence number
  // (and a CRC made for it).
  std::function<bool(std::span<const std::uint8_t> request)> renumberRequest;
  // A hello the host sends to resynchronise is first met by a stale hello
  // answer with another sequence number, read on its own.
  bool staleHelloOnResync = false;

  bool Write(std::span<const std::uint8_t> data, std::string& error) override {
    if (data.size() > 2 && data[2] == bridge::kCmdRun) runsAfter_.push_back(received_);
    if (lateAfter) lateReads_ += std::max(0, lateAfter(data));
    if (staleHelloOnResync && data.size() > 3 && data[2] == bridge::kCmdHello && data[3] != 0) {
      std::uint8_t out[bridge::kMaxMessage];
      const std::uint16_t n =
          bridge::EncodeMessage(out, bridge::kCmdHello | bridge::kAnswerBit,
                                static_cast<std::uint8_t>(data[3] ^ 0x80), nullptr, 0);
      stale_.assign(out, out + n);
    }
    std::vector<std::uint8_t> renumbered;
    if (renumberRequest && data.size() >= bridge::kHeaderSize + bridge::kCrcSize &&
        renumberRequest(data)) {
      renumbered.resize(bridge::kMaxMessage);
      const std::uint16_t n = bridge::EncodeMessage(
          renumbered.data(), data[2], static_cast<std::uint8_t>(data[3] + 0x40),
          data.data() + bridge::kHeaderSize,
          static_cast<std::uint8_t>(data.size() - bridge::kHeaderSize - bridge::kCrcSize));
      renumbered.resize(n);
      data = renumbered;
    }
    const bool damage = damageRequest && damageRequest(data);
    for (std::size_t i = 0; i < data.size(); ++i) {
      std::uint8_t byte = data[i];
      if (damage && i + 1 == data.size()) byte ^= 0x01;
      if (sent_ >= unplugAfter) {
        error = "gone";
        return false;
      }
      if (damageToBoard.count(sent_)) byte ^= 0x10;
      if (sent_ == restartAfter) bridge_.board.Start();
      if (sent_ >= busyAfter) continue;
      ++sent_;
      if (board_ == Board::Bridge) bridge_.Receive(&byte, 1);
      if (OldHello() && byte == bridge::kSync) SendOldHello();
    }
    return true;
  }

  int Read(std::span<std::uint8_t> buffer, int, std::string& error) override {
    if (sent_ >= unplugAfter) {
      error = "gone";
      return -1;
    }
    if (sent_ >= busyAfter) {
      ++busySent;
      if (onBusy) onBusy();
      std::uint8_t busy[bridge::kMaxMessage];
      const std::uint16_t n = bridge::EncodeMessage(busy, bridge::kCmdBusy, 0, nullptr, 0);
      std::copy_n(busy, std::min<std::size_t>(n, buffer.size()), buffer.begin());
      return static_cast<int>(std::min<std::size_t>(n, buffer.size()));
    }
    if (!stale_.empty() && buffer.size() >= stale_.size()) {
      std::copy(stale_.begin(), stale_.end(), buffer.begin());
      return static_cast<int>(std::exchange(stale_, {}).size());
    }
    if (lateReads_ > 0) {
      --lateReads_;
      return 0;
    }
    for (std::uint8_t byte : bridge_.hardware.TakeSent()) {
      if (damageToHost.count(received_++)) byte ^= 0x01;
      incoming_.push_back(byte);
    }
    const std::size_t n = std::min(buffer.size(), incoming_.size());
    std::copy_n(incoming_.begin(), n, buffer.begin());
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }

  std::size_t Sent() const { return sent_; }
  // For each run request, how many bytes the host had read by then.
  const std::vector<std::size_t>& RunsAfter() const { return runsAfter_; }

 private:
  void Queue(const std::string& text) {
    incoming_.insert(incoming_.end(), text.begin(), text.end());
  }
  bool OldHello() const {
    return board_ == Board::OldFirmware || board_ == Board::OlderFirmware ||
           board_ == Board::OtherProtocol;
  }
  void SendOldHello() {
    std::uint8_t payload[] = {0,   0,   9,   0,   2,   120, 'T', 'o', 'r', 'v',
                              'a', 'n', 'e', ' ', 'b', 'r', 'i', 'd', 'g', 'e'};
    if (board_ == Board::OlderFirmware) {
      payload[0] = bridge::kProtocolVersion;
      payload[1] = bridge::kFirmwareMajor;
      payload[2] = static_cast<std::uint8_t>(bridge::kFirmwareMinor - 1);
    }
    if (board_ == Board::OtherProtocol) {
      payload[0] = static_cast<std::uint8_t>(bridge::kProtocolVersion + 1);
      payload[1] = bridge::kFirmwareMajor;
      payload[2] = bridge::kFirmwareMinor;
    }
    std::uint8_t out[bridge::kMaxMessage];
    const std::uint16_t n = bridge::EncodeMessage(out, bridge::kCmdHello | bridge::kAnswerBit, 0,
                                                  payload, sizeof payload);
    incoming_.insert(incoming_.end(), out, out + n);
  }

  SimulatedBridge& bridge_;
  Board board_;
  std::size_t sent_ = 0;
  std::size_t received_ = 0;
  std::vector<std::size_t> runsAfter_;
  int lateReads_ = 0;
  std::vector<std::uint8_t> stale_;
  std::deque<std::uint8_t> incoming_;
};

}  // namespace torvane::testing
