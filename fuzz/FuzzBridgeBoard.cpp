// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the bridge firmware's message handling, built for the
// host. An input's first byte picks how the rest is read: as raw serial
// bytes, or as a list of requests (command, sequence, length, payload) that
// go out with a good CRC, so the fuzzer reaches every command. No input may
// crash the board, make it send a damaged message, or drive the lines
// without an Open that it answered.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/BridgeBoard.h"
#include "firmware/OnTimeWrites.h"

namespace {

using namespace torvane::bridge;

class FuzzHardware : public OnTimeWrites<FuzzHardware> {
 public:
  std::uint32_t Now() { return now_; }
  std::uint32_t WaitUntil(std::uint32_t t) {
    if (!Reached(now_, t)) now_ = t;
    return now_;
  }
  void Write(std::uint8_t lines) {
    lines_ = lines;
    ++now_;  // the code between line changes takes time of its own
  }
  bool Miso() { return (now_ & 0x40) != 0; }
  void Drive(bool on) { driven_ = on; }
  void SendOneQueued() {}
  bool Put(std::uint8_t byte) {
    Send(&byte, 1);
    return true;
  }
  void Send(const std::uint8_t* p, std::uint16_t n) {
    for (std::uint16_t i = 0; i < n; ++i) {
      switch (decoder_.Feed(p[i])) {
        case MessageDecoder::kMessage:
          if (decoder_.Command() == (kCmdOpen | kAnswerBit)) opened_ = true;
          if (decoder_.Command() == (kCmdClose | kAnswerBit)) opened_ = false;
          if ((decoder_.Command() == (kCmdExchange | kAnswerBit) ||
               decoder_.Command() == (kCmdPoll | kAnswerBit)) &&
              (lines_ & kLineSck))
            std::abort();  // a frame ends with SCK low
          break;
        case MessageDecoder::kNothing:
          break;
        default:
          std::abort();  // the board's own messages are whole
      }
    }
  }
  void BeginExact() {}
  void EndExact() {}

  void Check() const {
    if (driven_ && !opened_) std::abort();
  }

 private:
  std::uint32_t now_ = 0;
  std::uint8_t lines_ = 0;
  bool driven_ = false;
  bool opened_ = false;
  MessageDecoder decoder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FuzzHardware hw;
  BridgeBoard<FuzzHardware> board(hw);
  board.Start();
  auto feed = [&](const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      board.Receive(p[i]);
      if ((i & 7) == 7 || i + 1 == n) board.Service();
      hw.Check();
    }
  };
  if (data[0] & 1) {
    feed(data + 1, size - 1);
    return 0;
  }
  std::size_t at = 1;
  while (at + 3 <= size) {
    const std::uint8_t command = data[at];
    const std::uint8_t sequence = data[at + 1];
    std::uint8_t length = static_cast<std::uint8_t>(data[at + 2] % (kMaxPayload + 1));
    at += 3;
    if (length > size - at) length = static_cast<std::uint8_t>(size - at);
    std::vector<std::uint8_t> payload(data + at, data + at + length);
    at += length;
    // Keep the board's own time short: waits and poll limits of a few ms.
    if (command == kCmdWait && payload.size() >= 4) payload[2] &= 0x03, payload[3] = 0;
    if (command == kCmdPoll && payload.size() >= 14) payload[12] &= 0x03, payload[13] = 0;
    std::uint8_t out[kMaxMessage];
    const std::uint16_t n = EncodeMessage(out, command, sequence, payload.data(), length);
    feed(out, n);
  }
  return 0;
}
