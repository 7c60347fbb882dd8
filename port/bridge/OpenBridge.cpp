// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/OpenBridge.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "firmware/BridgeProtocol.h"
#include "port/bridge/BridgeBoardPorts.h"
#include "port/bridge/BridgeErrors.h"

namespace torvane {
namespace {

std::string List(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

// The port as one attempt at the hello sees it: the line outlives a cable
// that found no board at one rate, so that the other rate is tried without
// opening the port again (which would reset the board once more).
class SharedLine final : public ByteStream {
 public:
  SharedLine(std::shared_ptr<SerialLine> line, bool wake) : line_(std::move(line)), wake_(wake) {}

  bool Write(std::span<const std::uint8_t> data, std::string& error) override {
    if (wake_) {
      // A board still at 1,000,000 baud takes this 0x00 as a framing error
      // and comes down to our rate; the pause lets it get there before the
      // request. At our rate already, it is a byte outside any message.
      wake_ = false;
      const std::uint8_t zero = 0x00;
      if (!line_->Write({&zero, 1}, error)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return line_->Write(data, error);
  }
  int Read(std::span<std::uint8_t> buffer, int timeoutMs, std::string& error) override {
    return line_->Read(buffer, timeoutMs, error);
  }

 private:
  std::shared_ptr<SerialLine> line_;
  bool wake_;
};

// Awaits the hello of the board on line, which has just been opened: at
// 1,000,000 baud for two thirds of the time, then at 115200 (a USB chip that
// refuses 1 Mbaud goes there at once). Only a port without our hello is tried
// at the other rate: a board of another version did answer.
std::unique_ptr<BridgeCable> Hello(std::shared_ptr<SerialLine> line, const SerialPortInfo& port,
                                   BridgeInfo& info, std::string& error, int helloTimeoutMs,
                                   const std::atomic<bool>* stop, BridgeLink::HelloResult& result) {
  result = BridgeLink::HelloResult::Lost;
  const BridgeInfo known{port.path, port.serialNumber,  port.description, "",
                         "",        line->LatencyNote()};
  int fallbackMs = helloTimeoutMs;
  if (line->SetBaud(bridge::kSerialBaud)) {
    const int fastMs = helloTimeoutMs * 2 / 3;
    auto cable = BridgeCable::Connect(std::make_unique<SharedLine>(line, false), known, error,
                                      fastMs, stop, &result);
    if (cable || error != BridgeNoHelloText(port.path)) {
      if (cable) info = cable->Info();
      return cable;
    }
    fallbackMs = helloTimeoutMs - fastMs;
  }
  if (!line->SetBaud(bridge::kFallbackBaud)) {
    error = BridgeOpenFailedText(port.path, "the port takes neither 1000000 nor 115200 baud");
    return nullptr;
  }
  auto cable = BridgeCable::Connect(std::make_unique<SharedLine>(line, true), known, error,
                                    fallbackMs, stop, &result);
  if (cable) info = cable->Info();
  return cable;
}

std::unique_ptr<BridgeCable> Connect(SerialSystem& system, const SerialPortInfo& port,
                                     BridgeInfo& info, std::string& error, int helloTimeoutMs,
                                     const std::atomic<bool>* stop,
                                     BridgeLink::HelloResult& result) {
  result = BridgeLink::HelloResult::Lost;
  std::shared_ptr<SerialLine> line = system.Open(port.path, error);
  if (!line) return nullptr;
  return Hello(std::move(line), port, info, error, helloTimeoutMs, stop, result);
}

// What a board that said no hello of ours could take: the bridge firmware
// in place of what it runs. A lost port or a stop is no board's answer.
BridgeMiss::Kind MissOf(BridgeLink::HelloResult result) {
  switch (result) {
    case BridgeLink::HelloResult::Silent:
    case BridgeLink::HelloResult::Foreign:
      return BridgeMiss::Kind::NoHello;
    case BridgeLink::HelloResult::OtherVersion:
      return BridgeMiss::Kind::OtherFirmware;
    default:
      return BridgeMiss::Kind::None;
  }
}

// Notes the one board port that could take the firmware; a second such
// port leaves none, since the user's choice of board is not ours to guess.
void NoteMiss(BridgeMiss* miss, BridgeLink::HelloResult result, const std::string& port,
              int& candidates) {
  const BridgeMiss::Kind kind = MissOf(result);
  if (!miss || kind == BridgeMiss::Kind::None) return;
  *miss = ++candidates == 1 ? BridgeMiss{kind, port} : BridgeMiss{};
}

SerialPortInfo Known(SerialSystem& system, const std::string& path) {
  for (const SerialPortInfo& p : system.List())
    if (p.path == path) return p;
  SerialPortInfo unknown;
  unknown.path = path;
  return unknown;
}

struct Probe {
  SerialPortInfo port;
  std::shared_ptr<SerialLine> line;
  BridgeInfo info;
  std::string error;
  std::unique_ptr<BridgeCable> cable;
  BridgeLink::HelloResult result = BridgeLink::HelloResult::Lost;
};

}  // namespace

std::string DescribePort(const SerialPortInfo& port) {
  std::string details = port.description;
  if (!port.serialNumber.empty())
    details += (details.empty() ? "serial " : ", serial ") + port.serialNumber;
  return details.empty() ? port.path : port.path + " (" + details + ")";
}

std::string BridgeStatusText(const BridgeInfo& info) {
  return "Arduino bridge " + info.name + " on " + info.port + ", firmware " + info.firmwareVersion;
}

std::unique_ptr<BridgeCable> OpenBridgeCable(const std::string& port, BridgeInfo& info,
                                             std::string& error, const std::atomic<bool>* stop,
                                             const std::string& askFirst, BridgeMiss* miss) {
  return OpenBridgeCable(SystemSerialPorts(), port, info, error, 3000, stop, askFirst, miss);
}

std::unique_ptr<BridgeCable> OpenBridgeCable(SerialSystem& system, const std::string& port,
                                             BridgeInfo& info, std::string& error,
                                             int helloTimeoutMs, const std::atomic<bool>* stop,
                                             const std::string& askFirst, BridgeMiss* miss) {
  if (miss) *miss = {};
  int candidates = 0;
  BridgeLink::HelloResult result = BridgeLink::HelloResult::Lost;
  if (!port.empty() && port != kBridgeAuto) {
    const auto one = [&](const SerialPortInfo& p) {
      auto cable = Connect(system, p, info, error, helloTimeoutMs, stop, result);
      if (!cable) NoteMiss(miss, result, p.path, candidates);
      return cable;
    };
    if (port.front() == '/') return one(Known(system, port));
    std::vector<std::string> found;
    for (const SerialPortInfo& p : system.List()) {
      if (p.usb && p.serialNumber == port) return one(p);
      found.push_back(DescribePort(p));
    }
    error = "No serial port has the USB serial number " + port + ". Plug in the Arduino bridge" +
            std::string(kOrNamePortAdvice) + " " +
            (found.empty() ? std::string("No serial port was found.")
                           : "Serial ports found: " + List(found) + ".");
    return nullptr;
  }
  // Every port of a bridge board is asked, all at once, so that the boards'
  // resets and hellos overlap and the whole search takes one hello's time;
  // exactly one bridge must answer. Each port gets what opening it by name
  // would. Any other port is never opened: that would reset whatever
  // Arduino-based device is on it.
  const BridgeBoardPorts sorted = SortBridgeBoardPorts(system.List());
  std::vector<SerialPortInfo> toAsk = sorted.boards;
  std::vector<std::string> others;
  const auto known = std::find_if(toAsk.begin(), toAsk.end(), [&](const SerialPortInfo& p) {
    return !askFirst.empty() && p.serialNumber == askFirst;
  });
  if (known != toAsk.end()) {
    std::string knownError;
    if (auto cable = Connect(system, *known, info, knownError, helloTimeoutMs, stop, result))
      return cable;
    NoteMiss(miss, result, known->path, candidates);
    others.push_back(DescribePort(*known) + ": " + knownError);
    toAsk.erase(known);
  }
  std::vector<Probe> probes;
  for (const SerialPortInfo& p : toAsk) {
    Probe probe;
    probe.port = p;
    probe.line = system.Open(p.path, probe.error);
    probes.push_back(std::move(probe));
  }
  std::vector<std::thread> askers;
  for (Probe& probe : probes) {
    if (!probe.line) continue;
    askers.emplace_back([&probe, helloTimeoutMs, stop] {
      probe.cable = Hello(std::move(probe.line), probe.port, probe.info, probe.error,
                          helloTimeoutMs, stop, probe.result);
    });
  }
  for (std::thread& asker : askers) asker.join();

  std::vector<std::string> bridges;
  Probe* chosen = nullptr;
  for (Probe& probe : probes) {
    if (probe.cable) {
      bridges.push_back(DescribePort(probe.port) + ", firmware " + probe.info.firmwareVersion);
      if (!chosen) chosen = &probe;
    } else {
      others.push_back(DescribePort(probe.port) + ": " + probe.error);
      NoteMiss(miss, probe.result, probe.port.path, candidates);
    }
  }
  // A board that runs our firmware needs none installed.
  if (!bridges.empty() && miss) *miss = {};
  if (bridges.size() == 1) {
    info = chosen->info;
    return std::move(chosen->cable);
  }
  if (bridges.empty()) {
    const std::string skipped = SkippedPortsText(sorted.skipped);
    error = others.empty()
                ? (sorted.skipped.empty()
                       ? "No Arduino bridge was found: there is no USB serial port. Plug in the "
                         "board with the bridge firmware" +
                             std::string(kOrNamePortAdvice)
                       : "No Arduino bridge was found: no USB serial port is of an Arduino Uno "
                         "or Nano. Plug in the board with the bridge firmware" +
                             std::string(kOrNamePortAdvice) + " " + skipped)
                : "No Arduino bridge was found. The USB serial ports say: " + List(others) +
                      (skipped.empty() ? "" : ". " + skipped);
  } else {
    error =
        "Several Arduino bridges answered: " + List(bridges) + ". " + std::string(kNameOneAdvice);
  }
  return nullptr;
}

}  // namespace torvane
