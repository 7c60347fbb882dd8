// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the host's side of the bridge link. A chip operation
// runs through the bridge cable to the board's own firmware (built for the
// host) over a serial line that goes wrong where the input says, so that
// every answer the host parses is first the board's real one (every length,
// run, poll and program answer, and the trace expanded from them), and then
// damaged, lost, repeated, reordered, refused or cut on its way, and the
// requests damaged or lost on theirs, which drives the retries and the
// recovery.
//
// The input: the job in its first 4 bytes (below), then faults of 3 bytes
// each: the message they hit (counted from 0 in its direction), what they
// do and a value. The chip on the board's lines answers each byte with the
// byte before it (so it enables and reads each cell as its address's low
// byte); a job that ends Done over a line whose faults a CRC or a sequence
// number shows must have read exactly that. No input may crash the host,
// hang it, or make it report a failure without a reason.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chip/ChipOperations.h"
#include "chip/ChipProtocol.h"
#include "firmware/BridgeBoard.h"
#include "firmware/OnTimeWrites.h"
#include "port/bridge/BridgeCable.h"

namespace {

using namespace torvane;
using namespace torvane::bridge;

// The board's hardware: a timer that jumps to each deadline, and a chip on
// the lines that answers each byte with the one clocked in before it (the
// AT89S5x's enable answer 0x69 after "AC 53 00").
class EchoChipHardware : public OnTimeWrites<EchoChipHardware> {
 public:
  std::uint32_t Now() { return now_; }
  std::uint32_t WaitUntil(std::uint32_t t) {
    if (!Reached(now_, t)) now_ = t;
    return now_;
  }
  void Write(std::uint8_t lines) {
    ++now_;  // the code between line changes takes time of its own
    const bool rise = (lines & kLineSck) && !(lines_ & kLineSck);
    lines_ = lines;
    if (!rise) return;
    if (bits_ == 0) answer_ = NextAnswer();
    in_ = static_cast<std::uint8_t>(in_ << 1 | (lines & kLineMosi));
    out_ = (answer_ >> (7 - bits_) & 1) != 0;
    if (++bits_ == 8) {
      bits_ = 0;
      history_ = history_ << 8 | in_;
    }
  }
  bool Miso() { return out_; }
  void Drive(bool) {}
  void SendOneQueued() {}
  bool Put(std::uint8_t byte) {
    sent_.push_back(byte);
    return true;
  }
  void Send(const std::uint8_t* p, std::uint16_t n) { sent_.insert(sent_.end(), p, p + n); }
  void BeginExact() {}
  void EndExact() {}

  std::vector<std::uint8_t> TakeSent() { return std::exchange(sent_, {}); }

 private:
  std::uint8_t NextAnswer() const {
    if ((history_ & 0xFFFFFF) == 0xAC5300) return 0x69;
    return static_cast<std::uint8_t>(history_);
  }

  std::uint32_t now_ = 0;
  std::uint8_t lines_ = 0;
  unsigned bits_ = 0;
  std::uint8_t in_ = 0, answer_ = 0;
  bool out_ = false;
  std::uint32_t history_ = 0;
  std::vector<std::uint8_t> sent_;
};

// What a fault does to the message it hits.
enum FaultKind : std::uint8_t {
  // To the board's messages: found by their CRC or their sequence number.
  kFlip,     // a byte of it flipped on the wire
  kDrop,     // lost
  kBusy,     // a sign of life before it
  kNoise,    // bytes that are no message before it
  kRefused,  // an error in its place (a retry, a recovery or a refusal)
  // The same, with a good CRC: what the host makes of a wrong answer.
  kCut,       // its payload shorter
  kGrow,      // its payload longer
  kSetByte,   // one payload byte set to the value
  kSequence,  // another sequence number
  kCommand,   // another command
  kTwice,     // sent twice
  kSwap,      // held back behind the next one
  kHello,     // a hello before it, as from a board that restarted
  // To the host's requests.
  kFlipRequest,
  kDropRequest,
  // The board unplugged in place of the message: the port is gone.
  kUnplug,
  kKinds
};

bool CrcKeepsIt(std::uint8_t kind) {
  return kind >= kCut && kind <= kHello;
}

struct Fault {
  std::uint8_t at;
  std::uint8_t kind;
  std::uint8_t value;
};

// The serial line between the host and the board.
class FaultyLine final : public ByteStream {
 public:
  explicit FaultyLine(std::vector<Fault> faults) : faults_(std::move(faults)), board_(hw_) {
    board_.Start();
    Collect();
  }

  bool Write(std::span<const std::uint8_t> bytes, std::string& error) override {
    if (unplugged_) {
      error = "unplugged";
      return false;
    }
    std::vector<std::uint8_t> request(bytes.begin(), bytes.end());
    bool drop = false;
    for (const Fault& f : faults_) {
      if (f.at != requests_) continue;
      if (f.kind == kFlipRequest && !request.empty())
        request[f.value % request.size()] ^= static_cast<std::uint8_t>(1 << (f.value & 7));
      if (f.kind == kDropRequest) drop = true;
    }
    ++requests_;
    if (!drop)
      for (std::uint8_t b : request) board_.Receive(b);
    board_.Service();
    Collect();
    return true;
  }

  int Read(std::span<std::uint8_t> buffer, int, std::string& error) override {
    if (unplugged_) {
      error = "unplugged";
      return -1;
    }
    if (toHost_.empty()) {
      board_.Service();
      Collect();
    }
    const std::size_t n = std::min(buffer.size(), toHost_.size());
    std::copy_n(toHost_.begin(), n, buffer.begin());
    toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }

 private:
  struct Message {
    std::uint8_t command, sequence;
    std::vector<std::uint8_t> payload;
  };

  // The board's messages since the last call, each as the faults make it.
  void Collect() {
    for (std::uint8_t b : hw_.TakeSent()) {
      if (fromBoard_.Feed(b) != MessageDecoder::kMessage) continue;
      const std::uint8_t* p = fromBoard_.Payload();
      Pass({fromBoard_.Command(), fromBoard_.Sequence(), {p, p + fromBoard_.Length()}});
    }
  }

  void Pass(Message m) {
    if (unplugged_) return;
    const std::uint8_t index = messages_++;
    std::vector<std::uint8_t> before;
    bool drop = false, twice = false, swap = false;
    int flip = -1;
    for (const Fault& f : faults_) {
      if (f.at != index) continue;
      const std::uint8_t v = f.value;
      switch (f.kind) {
        case kFlip:
          flip = v;
          break;
        case kDrop:
          drop = true;
          break;
        case kBusy:
          Encode({kCmdBusy, 0, {}}, before);
          break;
        case kNoise:
          before.insert(before.end(), 1 + v % 8, v % 2 ? kSync : v);
          break;
        case kRefused:
          m = {kCmdError, m.sequence, {static_cast<std::uint8_t>(v % 8), v}};
          break;
        case kCut:
          m.payload.resize(std::min<std::size_t>(m.payload.size(), v % 16));
          break;
        case kGrow:
          m.payload.resize(std::min<std::size_t>(m.payload.size() + 1 + v % 8, kMaxPayload), v);
          break;
        case kSetByte:
          if (!m.payload.empty()) m.payload[v % m.payload.size()] = v;
          break;
        case kSequence:
          m.sequence = v;
          break;
        case kCommand:
          m.command = v;
          break;
        case kTwice:
          twice = true;
          break;
        case kSwap:
          swap = true;
          break;
        case kHello:
          Encode(Hello(v), before);
          break;
        case kUnplug:
          unplugged_ = true;
          return;
        default:
          break;
      }
    }
    std::vector<std::uint8_t> bytes = before;
    if (!drop) {
      Encode(m, bytes);
      if (twice) Encode(m, bytes);
      if (flip >= 0)
        bytes[before.size() + static_cast<std::size_t>(flip) % (bytes.size() - before.size())] ^=
            0x20;
    }
    if (swap && held_.empty()) {
      held_ = std::move(bytes);
      return;
    }
    toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
    toHost_.insert(toHost_.end(), held_.begin(), held_.end());
    held_.clear();
  }

  static Message Hello(std::uint8_t sequence) {
    Message m{
        kCmdHello | kAnswerBit,
        sequence,
        {kProtocolVersion, kFirmwareMajor, kFirmwareMinor, kFirmwarePatch, kWindow, kMaxPayload}};
    m.payload.insert(m.payload.end(), kBoardName, kBoardName + kBoardNameLength);
    return m;
  }

  static void Encode(const Message& m, std::vector<std::uint8_t>& to) {
    std::uint8_t out[kMaxMessage];
    const std::uint16_t n = EncodeMessage(out, m.command, m.sequence, m.payload.data(),
                                          static_cast<std::uint8_t>(m.payload.size()));
    to.insert(to.end(), out, out + n);
  }

  std::vector<Fault> faults_;
  EchoChipHardware hw_;
  BridgeBoard<EchoChipHardware> board_;
  MessageDecoder fromBoard_;
  std::uint8_t messages_ = 0;
  std::uint8_t requests_ = 0;
  bool unplugged_ = false;
  std::vector<std::uint8_t> held_;
  std::deque<std::uint8_t> toHost_;
};

// The job: byte 0 the chip (bits 0-1), the fast pace (bit 2) and its
// crystal (bits 3-4), the trace (bit 5); byte 1 the operation (low 3 bits);
// byte 2 the count of cells; byte 3 the step between the bytes written
// (cell a gets a * step, so a step of 1 is what the chip reads back).
constexpr ChipId kChips[] = {ChipId::At89s8252, ChipId::At89s51, ChipId::At89s52,
                             ChipId::At89s8252};
constexpr std::uint32_t kCrystals[] = {3'579'545, 12'000'000, 24'000'000, 33'000'000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const ChipId chipId = kChips[data[0] & 3];
  const bool fast = (data[0] & 4) != 0;
  const std::uint32_t crystalHz = kCrystals[(data[0] >> 3) & 3];
  const bool tracing = (data[0] & 0x20) != 0;
  const unsigned operation = data[1] & 7;
  const unsigned count = 1 + data[2] % 160;
  const std::uint8_t step = data[3];
  std::vector<Fault> faults;
  bool detectable = true;
  for (std::size_t at = 4; at + 3 <= size; at += 3) {
    faults.push_back({data[at], static_cast<std::uint8_t>(data[at + 1] % kKinds), data[at + 2]});
    detectable = detectable && !CrcKeepsIt(faults.back().kind);
  }

  std::string error;
  auto cable = BridgeCable::Connect(std::make_unique<FaultyLine>(std::move(faults)),
                                    {"fuzz", "", "", "", ""}, error, 200);
  if (!cable) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (tracing)
    cable->SetTraceSink([](std::string_view line) {
      if (line.empty()) std::abort();
    });

  const std::atomic<bool> stop{false};
  ChipProtocol protocol(*cable, stop);
  auto image = std::make_unique<ImageBuffer>();
  image->SetLayout(ChipModelFor(chipId).WholeLayout());
  for (unsigned a = 0; a < count; ++a) image->Set(a, static_cast<std::uint8_t>(a * step));
  ChipOperations operations(protocol, *image, nullptr);
  OpRequest request;
  request.chip = chipId;
  request.pace = fast ? FastPace(crystalHz, request.Chip()) : NormalPace();
  request.cable.kind = CableKind::Bridge;
  request.cable.normalTiming = !fast;
  const Memory memory =
      (operation & 1) != 0 && request.Chip().HasData() ? Memory::Data : Memory::Code;
  OpResult result;
  switch (operation) {
    case 0:
    case 1:
      result = operations.Read(memory, count, 0, request);
      break;
    case 2:
    case 3:
      result = operations.Write(memory, count, 0, request);
      break;
    case 4:
      result = operations.Erase(request);
      break;
    case 5:
      result = operations.Protect(request);
      break;
    case 6:
      result = operations.Identify(request);
      break;
    default:
      operations.ReadLockBits(request);
      return 0;
  }
  std::string reason;
  if (cable->Failed(reason) && reason.empty()) std::abort();
  // The chip's answers, where no fault could pass for one of them.
  if (detectable && result.outcome == OpOutcome::Done && chipId == ChipId::At89s8252 &&
      operation < 4)
    for (unsigned a = 0; a < count; ++a)
      if (image->Get(a) != static_cast<std::uint8_t>(a)) std::abort();
  return 0;
}
