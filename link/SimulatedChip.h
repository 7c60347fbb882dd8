#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/Clock.h"
#include "link/PortAccess.h"

namespace torvane {

// Ways the simulated chip (or its port) can misbehave on request.
struct SimFaults {
  enum class NoChip { None, MisoHigh, MisoLow };
  NoChip noChip = NoChip::None;
  // Programming Enable is answered only from this attempt on (1-based,
  // counted from each reset pulse); 0 or 1 answer at once.
  unsigned lateEnableAttempt = 0;
  std::optional<unsigned> badCodeCell;  // reads back wrong at this address
  std::optional<unsigned> badDataCell;
  bool inverted = false;                      // memory reads come back complemented
  std::optional<unsigned> vanishAfterFrames;  // stops answering after n frames
  // The port itself: Claim fails as ppdev would with ENOENT, EACCES or ENXIO.
  enum class PortFault { None, Missing, Forbidden, Busy };
  PortFault port = PortFault::None;
};

// Adds one fault named as on the command line: "no-chip-high", "no-chip-low",
// "late-enable:K", "bad-cell:code:ADDR", "bad-cell:data:ADDR", "inverted",
// "vanish:N", "port-missing", "port-forbidden", "port-busy". Numbers may be
// decimal or 0x-hex. False with a message for anything else.
bool ParseSimFault(const std::string& text, SimFaults& faults, std::string& error);

// A timing rule the program broke, with the time it happened.
struct TimingViolation {
  std::int64_t atNs;
  std::string what;
};

// An AT89S8252 in serial programming mode, seen at its pins: 8 KB of code
// flash, 2 KB of data EEPROM and three lock bits. Self-timed writes, data
// polling while a write is under way, lock bits that only Chip Erase clears.
// It timestamps every pin change with the clock it is given and records each
// wait the program cut short.
class SimulatedChip {
 public:
  static constexpr std::size_t kCodeSize = 8192;
  static constexpr std::size_t kDataSize = 2048;

  explicit SimulatedChip(Clock& clock);

  void SetFaults(const SimFaults& faults);
  SimFaults Faults() const;

  // The levels at the chip's pins after the cable, on every data-register write.
  void DriveLines(bool mosi, bool sck, bool rst);
  // The level the chip drives on MISO now (a status-register read samples it).
  bool SampleMiso();

  // Contents. A blank chip is all 0xFF with no lock bit set.
  std::uint8_t Code(unsigned a) const;
  std::uint8_t Data(unsigned a) const;
  void SetCode(unsigned a, std::uint8_t v);
  void SetData(unsigned a, std::uint8_t v);
  // Bit 0: lock bit 1 (no more programming), bit 1: lock bit 2 (no read-back
  // either), bit 2: lock bit 3.
  std::uint8_t LockBits() const;
  void SetLockBits(std::uint8_t bits);
  void EraseAll();  // contents 0xFF, lock bits cleared

  // Keeps contents and lock bits in a file. A missing file gives a blank chip.
  bool LoadState(const std::string& path, std::string& error);
  bool SaveState(const std::string& path, std::string& error) const;
  bool Changed() const;  // since the last LoadState or SaveState

  // Every timing violation so far (the first 1000 are kept), and their count.
  std::vector<TimingViolation> Violations() const;
  std::size_t ViolationCount() const;
  void ClearViolations();

  // Frames received (24 clocks while RST is high), Programming Enable frames
  // among them, and the frames themselves (the first 100000 are kept).
  std::size_t FrameCount() const;
  std::size_t EnableFrameCount() const;
  std::vector<std::array<std::uint8_t, 3>> Frames() const;
  void ClearFrames();
};

// The cable with the chip on it, as a port backend. In Driver Mode the cable
// inverts all four signals. The chip answers at whatever port base is claimed.
class SimulatedPort final : public PortAccess {
 public:
  // driverCable tells, at each access, whether the cable inverts (Driver
  // Mode); the application lets it follow the selected mode.
  SimulatedPort(SimulatedChip& chip, std::function<bool()> driverCable);

  bool Claim(std::uint16_t base, std::string& error) override;
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;

  // Where contents are kept between runs: saved on Release when changed.
  void KeepStateIn(const std::string& path);
  // The last value written to each data register (0 before any write).
  std::uint8_t DataRegister(std::uint16_t base) const;
};

}  // namespace torvane
