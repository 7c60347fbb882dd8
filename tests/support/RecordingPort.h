// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "port/PortAccess.h"

namespace torvane::testing {

// One port access as a test sees it.
struct PortEvent {
  std::int64_t atNs;
  bool write;
  std::uint16_t port;
  std::uint8_t value;
};

// The longest job of the suite (a whole chip at normal programming's fixed waits)
// makes about 3 million accesses in under 3 minutes of virtual time. A rig
// far beyond either runs a loop without a limit (a poll that never gives
// up): it ends the test run at once instead of filling the memory.
inline constexpr std::size_t kRigAccessLimit = 12'000'000;
inline constexpr std::int64_t kRigTimeLimitNs = 1'800'000'000'000;

// Passes every access on to another backend (or answers reads with a fixed
// status byte when there is none) and keeps a log of them.
class RecordingPort : public PortAccess {
 public:
  explicit RecordingPort(Clock& clock, PortAccess* inner = nullptr)
      : clock_(clock), inner_(inner) {}

  bool Claim(const CableSession& session, std::string& error) override {
    ++claims;
    if (!claimError.empty()) {
      error = claimError;
      return false;
    }
    return inner_ ? inner_->Claim(session, error) : true;
  }
  void Release() override {
    ++releases;
    if (inner_) inner_->Release();
  }
  void WritePort(std::uint16_t port, std::uint8_t value) override {
    Log({clock_.NowNs(), true, port, value});
    if (inner_) inner_->WritePort(port, value);
  }
  std::uint8_t ReadPort(std::uint16_t port) override {
    const std::uint8_t value = inner_ ? inner_->ReadPort(port) : statusValue;
    Log({clock_.NowNs(), false, port, value});
    return value;
  }

  bool AccessFailed(std::string& reason) const override {
    return inner_ && inner_->AccessFailed(reason);
  }

  std::vector<PortEvent> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The values written, in order.
  std::vector<std::uint8_t> Writes() const {
    std::vector<std::uint8_t> out;
    for (const auto& e : Events())
      if (e.write) out.push_back(e.value);
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  std::uint8_t statusValue = 0x00;  // read answer without an inner backend
  std::string claimError;           // non-empty: Claim fails with it
  int claims = 0;
  int releases = 0;

 private:
  void Log(const PortEvent& e) {
    std::lock_guard lock(mutex_);
    if (events_.size() >= kRigAccessLimit || e.atNs > kRigTimeLimitNs) {
      std::fprintf(stderr,
                   "RecordingPort: %zu port accesses, %.0f s of virtual time: a loop without a "
                   "limit?\n",
                   events_.size() + 1, static_cast<double>(e.atNs) / 1e9);
      std::abort();
    }
    events_.push_back(e);
  }
  Clock& clock_;
  PortAccess* inner_;
  mutable std::mutex mutex_;
  std::vector<PortEvent> events_;
};

}  // namespace torvane::testing
