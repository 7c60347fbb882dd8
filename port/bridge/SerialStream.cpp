// SPDX-License-Identifier: GPL-2.0-or-later
// The serial ports through libserialport.
#include <fcntl.h>
#include <libserialport.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "port/bridge/BridgeErrors.h"
#include "port/bridge/SerialPortLock.h"
#include "port/bridge/SerialPorts.h"

namespace torvane {
namespace {

std::string Text(const char* s) {
  return s ? std::string(s) : std::string();
}

std::string LastError() {
  char* message = sp_last_error_message();
  std::string text = Text(message);
  sp_free_error_message(message);
  return text;
}

// What path is when it is no serial port: "a folder", or empty for a
// terminal device. Only a device that is not a folder, file or FIFO is
// opened to ask, and only after the serial library failed on it, so that a
// board's port is never opened (and its board reset) twice.
std::string NotATerminal(const std::string& path, bool ask) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISCHR(st.st_mode)) return "a block device";
  if (!ask) return "";
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  const bool terminal = isatty(fd) != 0;
  close(fd);
  return terminal ? "" : "a device of another kind";
}

// While a port is ours, nobody else may open it (but root); the flag goes
// with the port's last descriptor anyway, and is dropped before ours closes.
void HoldExclusively(int fd) {
  ioctl(fd, TIOCEXCL);
}
void LetGo(int fd) {
  ioctl(fd, TIOCNXCL);
}

// FTDI's USB vendor ID: its chips hold the board's bytes for their latency
// timer, which Linux's ftdi_sio sets to 16 ms, and to 1 ms for a port in
// low-latency mode (the flag of TIOCSSERIAL, which libserialport does not
// set). Other drivers take the flag or ignore it; only FTDI's is asked.
constexpr std::uint16_t kFtdiVendorId = 0x0403;

// Asks the driver of the open port fd for low latency; what came of it.
std::string AskLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) == 0)
      return "FTDI USB chip: low latency set (latency timer 1 ms)";
  }
  return std::string("FTDI USB chip: low latency not set (") + std::strerror(errno) +
         "), latency timer as the driver has it (16 ms by default)";
}

class SerialStream final : public SerialLine {
 public:
  // found: the port's settings before it was opened, given back at close so
  // that a port probed for a bridge stays as its own program left it.
  SerialStream(sp_port* port, sp_port_config* found, std::string path,
               std::unique_ptr<SerialPortLock> lock, std::string latencyNote)
      : port_(port),
        found_(found),
        path_(std::move(path)),
        lock_(std::move(lock)),
        latencyNote_(std::move(latencyNote)) {}
  ~SerialStream() override {
    if (int fd = -1; sp_get_port_handle(port_, &fd) == SP_OK) LetGo(fd);
    if (found_) {
      sp_set_config(port_, found_);
      sp_free_config(found_);
    }
    sp_close(port_);
    sp_free_port(port_);
  }

  bool SetBaud(std::uint32_t baud) override {
    if (sp_set_baudrate(port_, static_cast<int>(baud)) != SP_OK) return false;
    // Some drivers take any rate and round it: the rate read back tells.
    sp_port_config* now = nullptr;
    int set = 0;
    const bool read = sp_new_config(&now) == SP_OK && sp_get_config(port_, now) == SP_OK &&
                      sp_get_config_baudrate(now, &set) == SP_OK;
    if (now) sp_free_config(now);
    return read && set == static_cast<int>(baud);
  }

  bool SetSignals(bool dtr, bool rts) override {
    return sp_set_dtr(port_, dtr ? SP_DTR_ON : SP_DTR_OFF) == SP_OK &&
           sp_set_rts(port_, rts ? SP_RTS_ON : SP_RTS_OFF) == SP_OK;
  }

  std::string LatencyNote() const override { return latencyNote_; }

  bool Write(std::span<const std::uint8_t> data, std::string& error) override {
    const int n = sp_blocking_write(port_, data.data(), data.size(), 2000);
    if (n < 0 || static_cast<std::size_t>(n) != data.size()) {
      error = BridgeLostText(path_);
      return false;
    }
    return true;
  }

  int Read(std::span<std::uint8_t> buffer, int timeoutMs, std::string& error) override {
    const int n = sp_blocking_read_next(port_, buffer.data(), buffer.size(),
                                        static_cast<unsigned>(timeoutMs));
    // An unplugged board may leave the port silent rather than failing:
    // its device node goes away.
    if (n < 0 || (n == 0 && access(path_.c_str(), F_OK) != 0)) {
      error = BridgeLostText(path_);
      return -1;
    }
    return n;
  }

 private:
  sp_port* port_;
  sp_port_config* found_;
  std::string path_;
  std::unique_ptr<SerialPortLock> lock_;
  std::string latencyNote_;
};

// A pseudo-terminal (the bridge simulator's), which libserialport cannot
// describe, opened directly.
class TerminalStream final : public SerialLine {
 public:
  TerminalStream(int fd, std::string path, std::unique_ptr<SerialPortLock> lock)
      : fd_(fd), path_(std::move(path)), lock_(std::move(lock)) {}
  ~TerminalStream() override {
    LetGo(fd_);
    close(fd_);
  }

  // A pseudo-terminal carries bytes at any rate, but the simulated board
  // behind one reads the rate set here, as its UART would mind it.
  bool SetBaud(std::uint32_t baud) override {
    speed_t speed = B0;
    for (const auto& [rate, code] :
         {std::pair<std::uint32_t, speed_t>{57600, B57600}, {115200, B115200}, {1000000, B1000000}})
      if (rate == baud) speed = code;
    termios t{};
    if (speed != B0 && tcgetattr(fd_, &t) == 0) {
      cfsetispeed(&t, speed);
      cfsetospeed(&t, speed);
      tcsetattr(fd_, TCSANOW, &t);
    }
    return true;
  }
  // A pseudo-terminal has no modem lines; the simulated board behind one
  // resets when its other side is opened instead.
  bool SetSignals(bool, bool) override { return true; }

  static std::unique_ptr<SerialLine> Open(const std::string& path,
                                          std::unique_ptr<SerialPortLock> lock,
                                          std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      const int code = errno;
      error = code == EACCES ? BridgePermissionText(path)
                             : BridgeOpenFailedText(path, std::strerror(code));
      return nullptr;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
    }
    HoldExclusively(fd);
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<TerminalStream>(fd, path, std::move(lock));
  }

  bool Write(std::span<const std::uint8_t> data, std::string& error) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = BridgeLostText(path_);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int Read(std::span<std::uint8_t> buffer, int timeoutMs, std::string& error) override {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    const ssize_t n = ready > 0 ? read(fd_, buffer.data(), buffer.size()) : -1;
    if (n <= 0) {
      error = BridgeLostText(path_);
      return -1;
    }
    return static_cast<int>(n);
  }

 private:
  int fd_;
  std::string path_;
  std::unique_ptr<SerialPortLock> lock_;
};

class LibSerialPortSystem final : public SerialSystem {
 public:
  std::vector<SerialPortInfo> List() override {
    std::vector<SerialPortInfo> ports;
    sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) return ports;
    for (sp_port** p = list; *p; ++p) {
      SerialPortInfo info;
      info.path = Text(sp_get_port_name(*p));
      info.usb = sp_get_port_transport(*p) == SP_TRANSPORT_USB;
      if (info.usb) {
        info.serialNumber = Text(sp_get_port_usb_serial(*p));
        info.description = Text(sp_get_port_description(*p));
        int vendor = 0;
        int product = 0;
        if (sp_get_port_usb_vid_pid(*p, &vendor, &product) == SP_OK) {
          info.vendorId = static_cast<std::uint16_t>(vendor);
          info.productId = static_cast<std::uint16_t>(product);
        }
      }
      ports.push_back(info);
    }
    sp_free_port_list(list);
    return ports;
  }

  std::unique_ptr<SerialLine> Open(const std::string& path, std::string& error) override {
    if (access(path.c_str(), F_OK) != 0) {
      std::string found;
      for (const SerialPortInfo& p : List()) found += (found.empty() ? "" : ", ") + DescribePort(p);
      error = BridgeNoSuchPortText(path, found);
      return nullptr;
    }
    if (const std::string what = NotATerminal(path, false); !what.empty()) {
      error = BridgeNotSerialText(path, what);
      return nullptr;
    }
    // Another Torvane on the port is named before the port is opened,
    // which would reset the board under it.
    auto lock = std::make_unique<SerialPortLock>();
    if (!lock->Take(path, error)) return nullptr;
    if (path.rfind("/dev/pts/", 0) == 0) return TerminalStream::Open(path, std::move(lock), error);
    sp_port* port = nullptr;
    if (sp_get_port_by_name(path.c_str(), &port) != SP_OK) {
      const std::string what = NotATerminal(path, true);
      error =
          what.empty() ? BridgeOpenFailedText(path, LastError()) : BridgeNotSerialText(path, what);
      return nullptr;
    }
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
      const int code = sp_last_error_code();
      const std::string what = code == EACCES || code == EBUSY ? "" : NotATerminal(path, true);
      error = !what.empty()    ? BridgeNotSerialText(path, what)
              : code == EACCES ? BridgePermissionText(path)
              : code == EBUSY  ? BridgeBusyText(path)
                               : BridgeOpenFailedText(path, LastError());
      sp_free_port(port);
      return nullptr;
    }
    sp_port_config* found = nullptr;
    if (sp_new_config(&found) != SP_OK || sp_get_config(port, found) != SP_OK) {
      if (found) sp_free_config(found);
      found = nullptr;
    }
    // Opening raises DTR, which resets the board: it says hello once its
    // bootloader has passed. The rate is the caller's to set.
    const bool configured =
        sp_set_bits(port, 8) == SP_OK && sp_set_parity(port, SP_PARITY_NONE) == SP_OK &&
        sp_set_stopbits(port, 1) == SP_OK && sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE) == SP_OK;
    if (!configured) {
      error = BridgeOpenFailedText(path, LastError());
      if (found) {
        sp_set_config(port, found);
        sp_free_config(found);
      }
      sp_close(port);
      sp_free_port(port);
      return nullptr;
    }
    int vendor = 0, product = 0;
    const bool ftdi =
        sp_get_port_usb_vid_pid(port, &vendor, &product) == SP_OK && vendor == kFtdiVendorId;
    std::string latencyNote;
    if (int fd = -1; sp_get_port_handle(port, &fd) == SP_OK) {
      HoldExclusively(fd);
      if (ftdi) latencyNote = AskLowLatency(fd);
    }
    sp_set_dtr(port, SP_DTR_ON);
    sp_flush(port, SP_BUF_BOTH);
    return std::make_unique<SerialStream>(port, found, path, std::move(lock),
                                          std::move(latencyNote));
  }
};

}  // namespace

SerialSystem& SystemSerialPorts() {
  static LibSerialPortSystem system;
  return system;
}

}  // namespace torvane
