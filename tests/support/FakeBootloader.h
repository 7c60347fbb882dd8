// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "port/bridge/SerialPorts.h"
#include "port/bridge/Stk500Client.h"
#include "tests/support/BoardStream.h"
#include "tests/support/SimulatedBridge.h"

namespace torvane::testing {

// An Arduino whose bootloader speaks STK500 v1, in memory: each line opened
// on it resets the board into its bootloader, which answers at its own rate
// (other rates garble both ways); leaving it starts the bridge firmware,
// which says hello at 1,000,000 baud. A line that goes to 1,000,000 baud
// without a word to the bootloader finds the application its wait starts:
// the one the board came with, the bridge firmware once an install has left
// the bootloader. The flash outlives the lines, as a board's outlives its
// cable.
class FakeBootloader {
 public:
  std::uint32_t baud = 115200;  // 0: there is no bootloader
  std::uint8_t signature[3] = {0x1E, 0x95, 0x0F};
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(32768, 0xFF);
  // The page writes at this index (counted from 0) store one byte flipped.
  std::optional<std::size_t> flipInPageWrite;
  // The board is unplugged once it has written this many pages.
  std::optional<std::size_t> unplugAfterPages;
  // What runs after the bootloader's wait: none on a blank board.
  std::optional<BoardStream::Board> application;
  std::size_t pagesWritten = 0;
  int opens = 0;
  bool unplugged = false;

  std::unique_ptr<SerialLine> Open(std::string& error) {
    if (unplugged) {
      error = "no such port";
      return nullptr;
    }
    ++opens;
    return std::make_unique<Line>(*this);
  }

 private:
  class Line final : public SerialLine {
   public:
    explicit Line(FakeBootloader& board) : board_(board) {}
    bool SetBaud(std::uint32_t baud) override {
      baud_ = baud;
      return true;
    }
    bool SetSignals(bool, bool) override { return true; }
    bool Write(std::span<const std::uint8_t> data, std::string& error) override {
      if (board_.unplugged) {
        error = "gone";
        return false;
      }
      StartApplicationAtItsRate();
      if (firmware_) {
        if (baud_ != 1'000'000) return true;
        return firmware_->Write(data, error);
      }
      if (baud_ != board_.baud) return true;  // garbled: no request is whole
      in_.insert(in_.end(), data.begin(), data.end());
      Serve();
      return true;
    }
    int Read(std::span<std::uint8_t> buffer, int timeoutMs, std::string& error) override {
      if (board_.unplugged) {
        error = "gone";
        return -1;
      }
      if (out_.empty()) StartApplicationAtItsRate();
      // The bootloader's last answer comes before anything of the firmware.
      if (firmware_ && out_.empty())
        return baud_ == 1'000'000 ? firmware_->Read(buffer, timeoutMs, error) : 0;
      std::size_t n = 0;
      for (; n < buffer.size() && !out_.empty(); ++n) {
        buffer[n] = out_.front();
        out_.pop_front();
      }
      return static_cast<int>(n);
    }

   private:
    // The host listens for a hello rather than speak to the bootloader: by
    // then its wait has run out.
    void StartApplicationAtItsRate() {
      if (!firmware_ && in_.empty() && baud_ == 1'000'000 && board_.application)
        firmware_ = std::make_unique<BoardStream>(bridge_, *board_.application);
    }
    // Takes each whole request from in_ and answers it.
    void Serve() {
      while (!in_.empty()) {
        const std::size_t length = RequestLength();
        if (length == 0 || in_.size() < length) return;
        const std::vector<std::uint8_t> r(in_.begin(), in_.begin() + length);
        in_.erase(in_.begin(), in_.begin() + length);
        Answer(r);
      }
    }
    std::size_t RequestLength() const {
      switch (in_[0]) {
        case stk500::kGetParameter:
          return 3;
        case stk500::kSetDevice:
          return 22;
        case stk500::kLoadAddress:
          return 4;
        case stk500::kProgPage:
          return in_.size() < 3 ? SIZE_MAX : 5u + (in_[1] << 8 | in_[2]);
        case stk500::kReadPage:
          return 5;
        default:
          return 2;
      }
    }
    void Answer(const std::vector<std::uint8_t>& r) {
      if (r.back() != stk500::kCrcEop) return;
      std::vector<std::uint8_t> reply;
      switch (r[0]) {
        case stk500::kGetParameter:
          reply = {4};
          break;  // version 4.4, as optiboot says
        case stk500::kReadSign:
          reply.assign(board_.signature, board_.signature + 3);
          break;
        case stk500::kLoadAddress:
          address_ = 2u * (r[1] | r[2] << 8);
          break;
        case stk500::kProgPage: {
          std::copy(r.begin() + 4, r.end() - 1, board_.flash.begin() + address_);
          if (board_.flipInPageWrite == board_.pagesWritten) board_.flash[address_ + 3] ^= 0x10;
          if (++board_.pagesWritten == board_.unplugAfterPages) {
            board_.unplugged = true;
            return;
          }
          break;
        }
        case stk500::kReadPage: {
          // As optiboot reads it: the length's low byte alone, 0 for 256.
          const std::size_t n = r[2] == 0 ? 256 : r[2];
          reply.assign(board_.flash.begin() + address_, board_.flash.begin() + address_ + n);
          break;
        }
        default:
          break;
      }
      out_.push_back(stk500::kInSync);
      out_.insert(out_.end(), reply.begin(), reply.end());
      out_.push_back(stk500::kOk);
      if (r[0] == stk500::kLeaveProgMode) {
        firmware_ = std::make_unique<BoardStream>(bridge_, BoardStream::Board::Bridge);
        if (board_.pagesWritten > 0) board_.application = BoardStream::Board::Bridge;
      }
    }

    FakeBootloader& board_;
    std::uint32_t baud_ = 9600;
    std::vector<std::uint8_t> in_;
    std::deque<std::uint8_t> out_;
    std::uint32_t address_ = 0;
    SimulatedBridge bridge_;
    std::unique_ptr<BoardStream> firmware_;
  };
};

}  // namespace torvane::testing
