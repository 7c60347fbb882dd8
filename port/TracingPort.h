// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "core/TraceFile.h"
#include "port/PortAccess.h"

namespace torvane {

// Passes every access on and writes it as one line:
//   <microseconds since the start, three decimals> <W or R> <port> <value>
// for example "1031.250 W 378 82". Lines are formatted by hand into a buffer
// and written in large blocks, so tracing adds well under a microsecond.
class TracingPort final : public PortAccess {
 public:
  // The start of the run is the clock's time now. Lines wait in memory until
  // WriteTo gives them a file.
  TracingPort(PortAccess& inner, Clock& clock);
  ~TracingPort() override;

  void WriteTo(std::unique_ptr<TraceFile> file);

  bool Claim(const CableSession& session, std::string& error) override {
    return inner_.Claim(session, error);
  }
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;
  bool AccessFailed(std::string& reason) const override { return inner_.AccessFailed(reason); }

  // A line that another cable made in the same format (the bridge expands
  // its board's time stamps into them).
  void AppendLine(std::string_view line);

  void Flush();
  // Flush, then the file is put in place (see TraceFile::Finish).
  void Finish();
  // Why the trace is cut short; empty while it is whole.
  std::string Error();

  // One trace line, without its line end (exposed for tests).
  static std::string FormatLine(std::int64_t sinceStartNs, bool write, std::uint16_t port,
                                std::uint8_t value);

 private:
  void Log(bool write, std::uint16_t port, std::uint8_t value);

  PortAccess& inner_;
  Clock& clock_;
  std::unique_ptr<TraceFile> file_;
  std::int64_t startNs_;
  std::mutex mutex_;
  std::string buffer_;
};

}  // namespace torvane
