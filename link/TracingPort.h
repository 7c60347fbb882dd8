#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "link/Clock.h"
#include "link/PortAccess.h"

namespace torvane {

// Passes every access on and writes it as one line:
//   <microseconds since the start, three decimals> <W or R> <port> <value>
// for example "1031.250 W 378 82". Lines are formatted by hand into a buffer
// and written in large blocks, so tracing adds well under a microsecond.
class TracingPort final : public PortAccess {
 public:
  // Takes ownership of out; the start of the run is the clock's time now.
  TracingPort(PortAccess& inner, Clock& clock, std::FILE* out);
  ~TracingPort() override;

  bool Claim(std::uint16_t base, std::string& error) override { return inner_.Claim(base, error); }
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;
  bool AccessFailed(std::string& reason) const override { return inner_.AccessFailed(reason); }

  void Flush();

  // One trace line, without its line end (exposed for tests).
  static std::string FormatLine(std::int64_t sinceStartNs, bool write, std::uint16_t port,
                                std::uint8_t value);

 private:
  void Log(bool write, std::uint16_t port, std::uint8_t value);

  PortAccess& inner_;
  Clock& clock_;
  std::FILE* out_;
  std::int64_t startNs_;
  std::mutex mutex_;
  std::string buffer_;
};

}  // namespace torvane
