// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/BridgeProtocol.h"
#include "port/bridge/BridgeErrors.h"
#include "port/bridge/SerialPorts.h"
#include "tests/support/BoardStream.h"

namespace torvane::testing {

// Serial ports with a board of a given kind behind each, in memory. A port's
// USB chip runs rates up to topBaud; one that rounds takes a higher rate
// and garbles it. The board's UART starts at 1,000,000 baud and, as the
// firmware does, comes down to 115200 on the framing error a 0x00 sent at
// 115200 makes. Bytes between two different rates are garbled.
class FakeSerialPorts final : public SerialSystem {
 public:
  struct Port {
    SerialPortInfo info;
    BoardStream::Board board = BoardStream::Board::Bridge;
    bool forbidden = false;  // opening needs a permission the user lacks
    std::uint32_t topBaud = 1'000'000;
    bool rounds = false;  // takes a rate above topBaud and garbles it
  };
  // What happened on a port, for the tests to see.
  struct Record {
    int opens = 0;
    bool open = false;
    std::uint32_t baud = 0;  // the host's rate, last set
    std::vector<std::uint8_t> sent;
    int reads = 0;
    std::vector<std::pair<bool, bool>> signals;  // DTR and RTS as set, in order
  };

  explicit FakeSerialPorts(std::vector<Port> ports)
      : ports_(std::move(ports)), records_(ports_.size()) {}

  std::vector<SerialPortInfo> List() override {
    std::vector<SerialPortInfo> list;
    for (const Port& p : ports_) list.push_back(p.info);
    return list;
  }
  std::unique_ptr<SerialLine> Open(const std::string& path, std::string& error) override {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      const Port& p = ports_[i];
      if (p.info.path != path) continue;
      if (p.forbidden) {
        error = BridgePermissionText(path);
        return nullptr;
      }
      ++records_[i].opens;
      return std::make_unique<Line>(*this, p, records_[i]);
    }
    std::string found;
    for (const Port& p : ports_) found += (found.empty() ? "" : ", ") + DescribePort(p.info);
    error = BridgeNoSuchPortText(path, found);
    return nullptr;
  }

  // Hears of every read on a port, with the reads made on it so far; it may
  // be called from several threads at once (one a port).
  std::function<void(const std::string& path, int reads)> onRead;

  // The most lines that were open at the same time.
  int MostOpenAtOnce() const { return mostOpen_.load(); }

  const Record& Of(const std::string& path) const {
    for (std::size_t i = 0; i < ports_.size(); ++i)
      if (ports_[i].info.path == path) return records_[i];
    static const Record none;
    return none;
  }

 private:
  class Line final : public SerialLine {
   public:
    Line(FakeSerialPorts& system, const Port& port, Record& record)
        : system_(system), port_(port), record_(record), stream_(bridge_, port.board) {
      record_.open = true;
      const int now = ++system_.openNow_;
      for (int most = system_.mostOpen_.load(); most < now;)
        system_.mostOpen_.compare_exchange_weak(most, now);
    }
    ~Line() override {
      record_.open = false;
      --system_.openNow_;
    }

    bool SetBaud(std::uint32_t baud) override {
      if (baud > port_.topBaud && !port_.rounds) return false;
      wire_ = baud > port_.topBaud ? 0 : baud;
      record_.baud = baud;
      return true;
    }
    bool SetSignals(bool dtr, bool rts) override {
      record_.signals.push_back({dtr, rts});
      return true;
    }
    bool Write(std::span<const std::uint8_t> data, std::string& error) override {
      for (std::uint8_t byte : data) {
        record_.sent.push_back(byte);
        if (wire_ == board_) {
          if (!stream_.Write({&byte, 1}, error)) return false;
        } else if (byte == 0x00 && wire_ == bridge::kFallbackBaud &&
                   board_ == bridge::kSerialBaud) {
          board_ = bridge::kFallbackBaud;
        }
      }
      return true;
    }
    int Read(std::span<std::uint8_t> buffer, int timeoutMs, std::string& error) override {
      ++record_.reads;
      if (system_.onRead) system_.onRead(port_.info.path, record_.reads);
      const int n = stream_.Read(buffer, timeoutMs, error);
      if (n > 0 && wire_ != board_)
        for (int i = 0; i < n; ++i) buffer[static_cast<std::size_t>(i)] ^= 0x5A;
      return n;
    }

   private:
    FakeSerialPorts& system_;
    const Port& port_;
    Record& record_;
    SimulatedBridge bridge_;
    BoardStream stream_;
    std::uint32_t wire_ = 0;  // the rate on the wire to the board; 0 garbled
    std::uint32_t board_ = bridge::kSerialBaud;
  };

  std::vector<Port> ports_;
  std::vector<Record> records_;
  std::atomic<int> openNow_{0}, mostOpen_{0};
};

inline FakeSerialPorts::Port UsbPort(const char* path, const char* serial,
                                     BoardStream::Board board) {
  FakeSerialPorts::Port port;
  // An Uno's USB IDs: the ports auto may open.
  port.info = {path, serial, "Arduino Uno", true, 0x2341, 0x0043};
  port.board = board;
  return port;
}

}  // namespace torvane::testing
