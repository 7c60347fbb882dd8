// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the host's side of the bridge protocol. A board that
// says a proper hello then answers every request from the input: each answer
// is picked by one byte, as the right header with a payload from the input
// (so the answer parsers and the trace expansion see every length and
// value), or as raw bytes from the input. The cable runs a small job with the
// trace on. No input may crash it, hang it, or make it report success with
// answers of the wrong size.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "firmware/MessageDecoder.h"
#include "port/bridge/BridgeCable.h"

namespace {

using namespace torvane;
using namespace torvane::bridge;

class FuzzBoard final : public ByteStream {
 public:
  FuzzBoard(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { SendHello(0); }

  bool Write(std::span<const std::uint8_t> bytes, std::string&) override {
    for (std::uint8_t b : bytes)
      if (decoder_.Feed(b) == MessageDecoder::kMessage) Answer();
    return true;
  }
  int Read(std::span<std::uint8_t> buffer, int, std::string& error) override {
    if (out_.empty() && at_ >= size_ && ++idleReads_ > 200) {
      error = "gone";
      return -1;
    }
    const std::size_t n = std::min(buffer.size(), out_.size());
    for (std::size_t i = 0; i < n; ++i) buffer[i] = out_[i];
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }

 private:
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  void Put(std::uint8_t command, std::uint8_t sequence, const std::uint8_t* p, std::uint8_t n) {
    std::uint8_t out[kMaxMessage];
    const std::uint16_t len = EncodeMessage(out, command, sequence, p, n);
    out_.insert(out_.end(), out, out + len);
  }
  void SendHello(std::uint8_t sequence) {
    const std::uint8_t hello[] = {kProtocolVersion,
                                  1,
                                  0,
                                  0,
                                  kWindow,
                                  kMaxPayload,
                                  'T',
                                  'o',
                                  'r',
                                  'v',
                                  'a',
                                  'n',
                                  'e',
                                  ' ',
                                  'b',
                                  'r',
                                  'i',
                                  'd',
                                  'g',
                                  'e'};
    Put(kCmdHello | kAnswerBit, sequence, hello, sizeof hello);
  }
  void Answer() {
    if (decoder_.Command() == kCmdHello && at_ == 0) {
      SendHello(decoder_.Sequence());
      return;
    }
    const std::uint8_t pick = Next();
    const std::uint8_t length = static_cast<std::uint8_t>(Next() % (kMaxPayload + 1));
    std::uint8_t payload[kMaxPayload];
    for (std::uint8_t i = 0; i < length; ++i) payload[i] = Next();
    switch (pick % 4) {
      case 0:  // the expected answer, any payload
        Put(static_cast<std::uint8_t>(decoder_.Command() | kAnswerBit), decoder_.Sequence(),
            payload, length);
        break;
      case 1:  // any command, any sequence number
        Put(payload[0 % (length ? length : 1)], Next(), payload, length);
        break;
      case 2:  // raw bytes
        out_.insert(out_.end(), payload, payload + length);
        break;
      default:  // the hello again, as after a reset or for a resync
        SendHello(decoder_.Sequence());
        break;
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  int idleReads_ = 0;
  MessageDecoder decoder_;
  std::deque<std::uint8_t> out_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto cable = BridgeCable::Connect(std::make_unique<FuzzBoard>(data, size),
                                    {"fuzz", "", "", "", ""}, error, 200);
  if (!cable) return 0;
  std::size_t lines = 0;
  cable->SetTraceSink([&](std::string_view) { ++lines; });
  if (!cable->Open({}, error)) return 0;
  const BitTiming fast{1000, 1700, 1700, 0, true};
  const BitTiming normal{33524, 83810, 0, 50286, false};
  cable->Step(LineStep::StartReady);
  cable->SetLine(Line::Sck, false);
  cable->Wait(1'000'000);
  const std::uint8_t frame[4] = {0xAC, 0x53, 0x00, 0x00};
  std::uint8_t answer[4];
  cable->Exchange(std::span(frame, 3), std::span(answer, 3), normal);
  std::vector<std::uint8_t> longFrame(300, 0x5A), longAnswer(300);
  cable->Exchange(longFrame, longAnswer, fast);
  const std::uint8_t last = cable->Poll(std::span(frame, 3), fast, 0x80, 10'000'000);
  cable->Step(LineStep::Idle);
  cable->Close();
  std::string reason;
  if (cable->Failed(reason)) {
    if (reason.empty() || last != 0xFF) std::abort();
    for (std::uint8_t b : longAnswer)
      if (b != 0xFF) std::abort();
  }
  return 0;
}
