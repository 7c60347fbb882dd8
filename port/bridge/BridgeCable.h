// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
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
// which runs it on its own timer. Line steps, line changes and waits are
// streamed without waiting for their answers (within the board's window);
// an exchange or a poll waits for its answer. The lines are those of Wire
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

 private:
  BridgeCable(std::unique_ptr<ByteStream> stream, BridgeInfo info);

  void SendStamped(std::uint8_t command, const std::vector<std::uint8_t>& payload,
                   std::function<void(std::uint32_t)> onStamp, std::int64_t boardNs = 0);
  bool Usable() const { return open_ && !link_->Failed(scratch_); }

  std::unique_ptr<ByteStream> stream_;
  BridgeInfo info_;
  std::unique_ptr<BridgeLink> link_;
  BridgeTrace trace_;
  bool open_ = false;
  mutable std::string scratch_;
};

}  // namespace torvane
