// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the choice of the bridge's port: the machine's serial
// ports as the system lists them (paths, USB serial numbers and product
// texts are whatever the devices say) and what each one answers when it is
// opened (nothing, any bytes, or a hello of any version and name, at either
// rate), with --bridge naming a device, a serial number or "auto". The
// input is the --bridge value up to its first NUL, then for each port a
// line: one byte of flags, then the path, the serial number and the
// description, each ended by 0x01, then the answer's bytes. No input may crash it;
// a cable comes back only with the name of a port that was listed or
// named, and a refusal always says why.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "firmware/MessageDecoder.h"
#include "port/bridge/OpenBridge.h"

namespace {

using namespace torvane;
using namespace torvane::bridge;

// A port's flags: what the device behind it does.
constexpr std::uint8_t kUsb = 0x01;
constexpr std::uint8_t kRefusesOpen = 0x02;
constexpr std::uint8_t kNoFastRate = 0x04;  // the USB chip refuses 1,000,000 baud
constexpr std::uint8_t kNoSlowRate = 0x08;
constexpr std::uint8_t kHello = 0x10;       // the answer's bytes are a hello's payload
constexpr std::uint8_t kSlowOnly = 0x20;    // it answers only at 115200 baud
constexpr std::uint8_t kAnswersAll = 0x40;  // it answers every hello asked for again
constexpr std::uint8_t kBoardIds = 0x80;    // a USB port with an Uno's IDs: auto may open it

struct FakePort {
  SerialPortInfo info;
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> answer;
};

class FakeLine final : public SerialLine {
 public:
  explicit FakeLine(const FakePort& port) : port_(port) {}
  bool SetBaud(std::uint32_t baud) override {
    if (baud == kSerialBaud && (port_.flags & kNoFastRate)) return false;
    if (baud == kFallbackBaud && (port_.flags & kNoSlowRate)) return false;
    fast_ = baud == kSerialBaud;
    // The board resets on the new rate and answers at the one it runs.
    out_.clear();
    if (fast_ != ((port_.flags & kSlowOnly) != 0)) Answer(0);
    return true;
  }
  bool SetSignals(bool, bool) override { return true; }
  bool Write(std::span<const std::uint8_t> bytes, std::string&) override {
    for (std::uint8_t b : bytes)
      if (decoder_.Feed(b) == MessageDecoder::kMessage && decoder_.Command() == kCmdHello &&
          (port_.flags & kAnswersAll) && fast_ != ((port_.flags & kSlowOnly) != 0))
        Answer(decoder_.Sequence());
    return true;
  }
  int Read(std::span<std::uint8_t> buffer, int, std::string&) override {
    const std::size_t n = std::min(buffer.size(), out_.size());
    std::copy_n(out_.begin(), n, buffer.begin());
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }

 private:
  void Answer(std::uint8_t sequence) {
    if (!(port_.flags & kHello)) {
      out_.insert(out_.end(), port_.answer.begin(), port_.answer.end());
      return;
    }
    std::uint8_t message[kMaxMessage];
    const auto length =
        static_cast<std::uint8_t>(std::min<std::size_t>(port_.answer.size(), kMaxPayload));
    const std::uint16_t n =
        EncodeMessage(message, kCmdHello | kAnswerBit, sequence, port_.answer.data(), length);
    out_.insert(out_.end(), message, message + n);
  }

  const FakePort& port_;
  bool fast_ = true;
  MessageDecoder decoder_;
  std::vector<std::uint8_t> out_;
};

class FakeSystem final : public SerialSystem {
 public:
  explicit FakeSystem(std::vector<FakePort> ports) : ports_(std::move(ports)) {}
  std::vector<SerialPortInfo> List() override {
    std::vector<SerialPortInfo> list;
    for (const FakePort& p : ports_) list.push_back(p.info);
    return list;
  }
  std::unique_ptr<SerialLine> Open(const std::string& path, std::string& error) override {
    for (const FakePort& p : ports_) {
      if (p.info.path != path) continue;
      if (p.flags & kRefusesOpen) break;
      return std::make_unique<FakeLine>(p);
    }
    error = "cannot open " + path;
    return nullptr;
  }
  bool Listed(const std::string& path) const {
    for (const FakePort& p : ports_)
      if (p.info.path == path) return true;
    return false;
  }

 private:
  std::vector<FakePort> ports_;
};

// Splits text at separator.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string named = input.substr(0, nul);
  std::vector<FakePort> ports;
  if (nul != std::string::npos) {
    // At most eight ports: each one asked for its hello is a thread.
    for (const std::string& line : Split(input.substr(nul + 1), '\n')) {
      if (line.empty() || ports.size() == 8) continue;
      // The answer is the rest of the line, separators and all.
      std::vector<std::string> fields = Split(line.substr(1), '\x01');
      for (std::size_t i = 4; i < fields.size(); ++i) fields[3] += '\x01' + fields[i];
      FakePort port;
      port.flags = static_cast<std::uint8_t>(line[0]);
      port.info.usb = (port.flags & kUsb) != 0;
      if (port.info.usb && (port.flags & kBoardIds)) {
        port.info.vendorId = 0x2341;
        port.info.productId = 0x0043;
      }
      port.info.path = fields[0];
      if (fields.size() > 1) port.info.serialNumber = fields[1];
      if (fields.size() > 2) port.info.description = fields[2];
      if (fields.size() > 3) port.answer.assign(fields[3].begin(), fields[3].end());
      ports.push_back(std::move(port));
    }
  }
  FakeSystem system(std::move(ports));
  BridgeInfo info;
  std::string error;
  const std::unique_ptr<BridgeCable> cable = OpenBridgeCable(system, named, info, error, 300);
  if (!cable && error.empty()) std::abort();
  if (cable && !system.Listed(info.port) && info.port != named) std::abort();
  return 0;
}
