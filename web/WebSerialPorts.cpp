// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/WebSerialPorts.h"

#include <emscripten.h>

#include <cstdio>

#include "port/bridge/BridgeBoards.h"
#include "port/bridge/BridgeErrors.h"

namespace torvane {
namespace {

// The calls into the page's script. The asynchronous ones suspend the job
// (Asyncify) until Web Serial's promise settles, so the page runs on; the
// others return at once.
// clang-format off
EM_JS(int, JsChosenUsbIds, (), {
  return torvaneSerial.usbIds();
});
EM_ASYNC_JS(int, JsOpenAt, (unsigned baud), {
  return await torvaneSerial.openAt(baud);
});
EM_JS(int, JsWrite, (const unsigned char* data, int length), {
  return torvaneSerial.write(HEAPU8.slice(data, data + length));
});
EM_JS(int, JsTake, (unsigned char* buffer, int length), {
  const bytes = torvaneSerial.take(length);
  if (bytes === null) return -1;
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_ASYNC_JS(int, JsRead, (unsigned char* buffer, int length, int timeoutMs), {
  const bytes = await torvaneSerial.read(length, timeoutMs);
  if (bytes === null) return -1;
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_ASYNC_JS(int, JsSetSignals, (int dtr, int rts), {
  return await torvaneSerial.setSignals(dtr !== 0, rts !== 0);
});
EM_JS(void, JsClose, (), {
  torvaneSerial.close();
});
// clang-format on

class WebSerialLine final : public SerialLine {
 public:
  explicit WebSerialLine(std::string path) : path_(std::move(path)) {}
  ~WebSerialLine() override { JsClose(); }

  bool Write(std::span<const std::uint8_t> data, std::string& error) override {
    if (JsWrite(data.data(), static_cast<int>(data.size())) == 1) return true;
    error = BridgeLostText(path_);
    return false;
  }
  // Bytes already in are taken at once; only an empty line suspends the
  // job until some come or the time is up.
  int Read(std::span<std::uint8_t> buffer, int timeoutMs, std::string& error) override {
    const int size = static_cast<int>(buffer.size());
    int n = JsTake(buffer.data(), size);
    if (n == 0) n = JsRead(buffer.data(), size, timeoutMs);
    if (n < 0) error = BridgeLostText(path_);
    return n;
  }
  bool SetBaud(std::uint32_t baud) override {
    if (baud == baud_) return true;
    if (JsOpenAt(baud) != 1) return false;
    baud_ = baud;
    return true;
  }
  bool SetSignals(bool dtr, bool rts) override { return JsSetSignals(dtr, rts) == 1; }

 private:
  std::string path_;
  std::uint32_t baud_ = 0;
};

}  // namespace

std::string ChosenWebSerialPath() {
  const int ids = JsChosenUsbIds();
  if (ids < 0) return "";
  char path[32];
  std::snprintf(path, sizeof path, "/webserial/%04X:%04X", (ids >> 16) & 0xFFFF, ids & 0xFFFF);
  return path;
}

std::vector<SerialPortInfo> WebSerialPorts::List() {
  const int ids = JsChosenUsbIds();
  if (ids < 0) return {};
  SerialPortInfo port;
  port.path = ChosenWebSerialPath();
  port.usb = true;
  port.vendorId = static_cast<std::uint16_t>((ids >> 16) & 0xFFFF);
  port.productId = static_cast<std::uint16_t>(ids & 0xFFFF);
  if (const BridgeBoard* board = FindBridgeBoard(port.vendorId, port.productId))
    port.description = board->name;
  return {port};
}

std::unique_ptr<SerialLine> WebSerialPorts::Open(const std::string& path, std::string& error) {
  if (path != ChosenWebSerialPath() || path.empty()) {
    error = BridgeNoSuchPortText(path, "");
    return nullptr;
  }
  // Opening happens at the first SetBaud: a port the browser cannot open
  // fails there, and the bridge's opening tells the user.
  return std::make_unique<WebSerialLine>(path);
}

}  // namespace torvane
