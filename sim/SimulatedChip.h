// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ChipModel.h"
#include "core/Clock.h"
#include "port/PortAccess.h"
#include "sim/SimPhaseRules.h"
#include "sim/SimStateLock.h"
#include "sim/SimTiming.h"

namespace torvane {

class SimSocket;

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
  // The port goes away: every access after this many fails, as a ppdev
  // call would with ENODEV.
  std::optional<unsigned> portLostAfter;
  // One address (in the code flash and in the data EEPROM) whose writes take
  // this long instead of the board's write cycle.
  struct SlowWrite {
    unsigned address;
    std::int64_t ns;
  };
  std::optional<SlowWrite> slowWrite;
  // The page read in the other form: the chip takes the frame's third byte
  // as the page's low address byte (30 AH AL) and answers from the fourth,
  // in a frame as long as the program's.
  bool pageReadLowByte = false;
};

// The board the simulated chip sits on: its crystal, which bounds the serial
// clock, and how long the chip's self-timed byte writes take.
struct SimBoard {
  std::uint32_t crystalHz = 12'000'000;
  std::int64_t writeCycleNs = 2'500'000;
  // writeCycleNs was chosen (--sim-write-ms); otherwise a chip whose datasheet
  // gives its longest write cycle takes that long, and only the AT89S8252
  // takes writeCycleNs.
  bool writeCycleChosen = false;
};

// Adds one fault named as on the command line: "no-chip-high", "no-chip-low",
// "late-enable:K", "bad-cell:code:ADDR", "bad-cell:data:ADDR", "inverted",
// "vanish:N", "port-missing", "port-forbidden", "port-busy", "port-lost:N",
// "slow-write:ADDR:MS", "page-read-low-byte". Numbers may be
// decimal or 0x-hex. False with a message for anything else.
bool ParseSimFault(const std::string& text, SimFaults& faults, std::string& error);

// A timing rule the program broke, with the time it happened.
struct TimingViolation {
  std::int64_t atNs;
  std::string what;
};

// A chip of the chip table in serial programming mode, seen at its pins (an
// AT89S8252 unless told otherwise): its code flash, its data EEPROM if it has
// one, three lock bits and, on the AT89S5x, a signature. Self-timed writes,
// data polling while a write is under way where the chip has it in serial
// mode, lock bits that only Chip Erase clears. The faults apply to every chip.
// It timestamps every pin change with the clock it is given and records each
// wait the program cut short.
class SimulatedChip {
 public:
  // The memories a simulated chip starts with, as the first form of its
  // state file holds them (room for the AT89S8252's); a larger chip makes
  // them larger.
  static constexpr std::size_t kCodeSize = 8192;
  static constexpr std::size_t kDataSize = 2048;

  explicit SimulatedChip(Clock& clock);

  // The chip in the socket: its frames, answers, sizes, waits and SCK limit,
  // all read from its entry. A chip larger than the memories so far makes
  // them larger, the new cells blank; the entry must outlive the chip.
  void SetModel(ChipId id);
  void SetModel(const ChipModel& model);
  const ChipModel& Model() const;

  void SetFaults(const SimFaults& faults);
  SimFaults Faults() const;
  void SetBoard(const SimBoard& board);
  SimBoard Board() const;
  // The chip always holds the program to its own limits. While normal (the
  // default) it also checks the fixed waits normal programming keeps; fast
  // programming runs at the chip's limits instead. The port tells it at each
  // claim what the program said it would keep.
  void ExpectProgramWaits(bool normal);

  // The levels at the chip's pins after the cable, on every data-register write.
  void DriveLines(bool mosi, bool sck, bool rst);
  // The level the chip drives on MISO now (a status-register read samples it).
  bool SampleMiso();
  // The same level without sampling it, for a simulated pin that must show
  // it before the program reads it.
  bool MisoLevel() const;

  // Contents. A blank chip is all 0xFF with no lock bit set. An address
  // past the memories throws std::out_of_range.
  std::uint8_t Code(unsigned a) const;
  std::uint8_t Data(unsigned a) const;
  void SetCode(unsigned a, std::uint8_t v);
  void SetData(unsigned a, std::uint8_t v);
  // Bit 0: lock bit 1 (no more programming), bit 1: lock bit 2 (no read-back
  // either), bit 2: lock bit 3.
  std::uint8_t LockBits() const;
  void SetLockBits(std::uint8_t bits);
  void EraseAll();  // contents 0xFF, lock bits cleared
  // A chip taken out of its socket answers nothing (MISO stays at its
  // pull-up) until it is put back; see SimSocket.
  void SetInSocket(bool in);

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
  // The first three bytes of each (the AT89S8252's whole frames), or all
  // four (an unused fourth byte is 0).
  std::vector<std::array<std::uint8_t, 3>> Frames() const;
  std::vector<std::array<std::uint8_t, 4>> WideFrames() const;
  void ClearFrames();

 private:
  // The cell a write is still under way in, for data polling.
  struct PendingWrite {
    bool code;
    unsigned address;
    std::int64_t endNs;  // when the write cycle is over
  };

  void Complain(std::int64_t t, const std::vector<std::string>& complaints);
  void ClockIn(bool mosi, std::int64_t t);
  void CompleteFrame(std::int64_t t);
  // A page read: its header clocked in, each of its bytes answered, the
  // frame done.
  void StartPageRead(std::int64_t t);
  void CompletePageRead(std::int64_t t);
  // A page write: its header clocked in, each of its bytes taken, the frame
  // done.
  void StartPageWrite(std::int64_t t);
  void TakePageByte(unsigned index, std::uint8_t v);
  void CompletePageWrite(std::int64_t t);
  // A frame that began during a write cycle must be a read of the cell
  // being written.
  void CheckWriteCycle(std::uint32_t head, std::int64_t t);
  // head: the frame's bytes before its last one, the first in the highest.
  std::uint8_t AnswerFor(std::uint32_t head, std::int64_t t);
  unsigned FrameBits() const { return pageBits_ != 0 ? pageBits_ : model_->frameBytes * 8u; }
  // A page read answers from its third byte on, a byte frame in its last; a
  // page write answers nothing.
  unsigned AnswerStartBit() const {
    return pageWrite_ ? FrameBits() : pageBits_ != 0 ? 16u : FrameBits() - 8u;
  }
  std::uint8_t ReadCell(bool code, unsigned address, std::int64_t t);
  // The answer to the page read's byte clocked out next.
  std::uint8_t PageAnswer(std::int64_t t);
  // The frames a vanishing chip answers are used up.
  bool Vanished() const;
  bool Absent() const;
  void StoreCell(bool code, unsigned address, std::uint8_t v);
  // Data addresses wrap at the chip's EEPROM size.
  std::size_t DataWrap() const;
  void Blank();

  Clock& clock_;
  mutable std::mutex mutex_;
  const ChipModel* model_ = &ChipModelFor(ChipId::At89s8252);
  SimFaults faults_;
  std::vector<std::uint8_t> code_ = std::vector<std::uint8_t>(kCodeSize, 0xFF);
  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(kDataSize, 0xFF);
  std::uint8_t lockBits_ = 0;
  // Every change counts up; LoadState and SaveState note the count reached.
  std::uint64_t changes_ = 0;
  mutable std::uint64_t savedChanges_ = 0;

  PinLevels pins_;
  SimTiming timing_;
  SimPhaseRules phases_;
  SimBoard board_;
  bool fast_ = false;              // the program runs at the chip's own limits
  std::int64_t frameStartNs_ = 0;  // first bit of the current frame
  unsigned bits_ = 0;              // clocked into the current frame
  std::uint32_t shift_ = 0;
  std::uint8_t answer_ = 0;  // what the last byte of the current frame returns
  // The length of the current frame when it is a page read, 0 otherwise;
  // the page's high address byte.
  unsigned pageBits_ = 0;
  std::uint8_t pageHigh_ = 0;
  std::uint8_t pageLow_ = 0;  // the other form's low address byte
  // The current page frame is a page write, and whether the chip keeps its
  // bytes.
  bool pageWrite_ = false;
  bool pageTakes_ = false;
  bool miso_ = false;
  bool enabled_ = false;
  unsigned enableAttempts_ = 0;  // since the last reset pulse
  // Since the last reset pulse, the chip has been enabled and has taken a
  // frame of its own besides the enable.
  bool inStep_ = false;
  std::size_t framesSinceFaults_ = 0;
  bool gone_ = false;  // vanished, MISO left to its pull-up
  bool inSocket_ = true;
  std::optional<PendingWrite> pending_;
  std::int64_t cycleNs_ = 0;  // length of the pending write's cycle

  std::size_t frameCount_ = 0;
  std::size_t enableFrameCount_ = 0;
  std::vector<std::array<std::uint8_t, 4>> frames_;
  std::size_t violationCount_ = 0;
  std::vector<TimingViolation> violations_;
};

// The cable with the chip on it, as a port backend. Each claim says which
// variant the cable is: in Driver Mode it inverts all four signals. The chip
// answers at whatever port base is claimed.
class SimulatedPort final : public PortAccess {
 public:
  explicit SimulatedPort(SimulatedChip& chip) : chip_(chip) {}
  // The socket the chip sits in, worked from outside (null: always there).
  void PutInSocket(SimSocket* socket) { socket_ = socket; }

  bool Claim(const CableSession& session, std::string& error) override;
  void Release() override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t ReadPort(std::uint16_t port) override;
  bool AccessFailed(std::string& reason) const override;

  // Where contents are kept between runs: saved on Release when changed.
  // From Claim to Release the file is locked against other programs, and a
  // file another program saved since is read first.
  void KeepStateIn(const std::string& path);
  // Saves a changed chip now; false with the reason, which also goes to the
  // reporter set here (a failed save must not pass unseen).
  bool SaveChangedState(std::string& error);
  void OnSaveFailure(std::function<void(const std::string&)> report);
  // The last value written to each data register (0 before any write).
  std::uint8_t DataRegister(std::uint16_t base) const;

 private:
  bool Reaches(const char* what);  // with mutex_ held

  // Every access goes through here: unless a lost port is simulated, the
  // register path takes no lock.
  static constexpr std::int32_t kNotClaimed = -1;
  using Registers = std::array<std::atomic<std::uint8_t>, 0x10000>;

  SimulatedChip& chip_;
  SimSocket* socket_ = nullptr;
  std::atomic<bool> inverted_{false};  // Driver Mode, from the last claim
  mutable std::mutex mutex_;
  std::atomic<std::int32_t> claimed_{kNotClaimed};
  std::unique_ptr<Registers> registers_ = std::make_unique<Registers>();
  std::string statePath_;
  std::mutex stateMutex_;  // the lock and the reporter; taken before mutex_
  SimStateLock stateLock_;
  std::function<void(const std::string&)> reportSaveFailure_;
  // Accesses so far, and the failure of a lost port since the last claim.
  std::optional<unsigned> lostAfter_;          // taken from the faults at each claim
  std::atomic<bool> countingAccesses_{false};  // lostAfter_ is set
  std::uint64_t accesses_ = 0;
  std::string failure_;
};

}  // namespace torvane
