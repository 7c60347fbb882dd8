#pragma once

#include <atomic>
#include <cstdint>

#include "chip/ChipCommands.h"
#include "chip/PortLink.h"
#include "core/StatusText.h"
#include "core/UserInterface.h"

namespace torvane {

inline constexpr const char* kInitFailedBox = "Fatal error:\n\nCould not initialize device !!!\n\n";
inline constexpr const char* kInitFailedStatus = "Could not initialize device !!!";

// Entering and leaving the chip's serial programming mode, and frames.
class ChipProtocol {
 public:
  ChipProtocol(PortLink& link, UserInterface& ui, StatusText& status)
      : link_(link), ui_(ui), status_(status) {}

  // 0 for no failure, 0xFF after one.
  std::atomic<std::uint8_t> OperationFailed{0};
  // Failures since the start of the run. StartProgramming clears
  // OperationFailed, so a failure followed by another operation (a data step
  // followed by the automatic protect) is still counted here.
  std::atomic<unsigned> FailureCount{0};
  // Set when the port itself could not be claimed or failed (not the chip's
  // fault).
  std::atomic<bool> PortUnavailable{false};
  // Set once an operation has claimed the port and driven the chip's lines.
  std::atomic<bool> ChipTouched{false};
  // Set when a stop request cut an operation short or kept one from starting.
  std::atomic<bool> StoppedOnRequest{false};
  void Fail() {
    OperationFailed = 0xFF;
    ++FailureCount;
  }

  // Claims the port (unless this job holds it already), drives the start
  // levels and resets and enables the chip. The caller tests OperationFailed
  // afterwards.
  void StartProgramming();
  // RST pulse, then up to 32 Programming Enable frames.
  void ResetAndEnable();
  // One more reset-and-enable, then the idle value, then the port is released
  // unless a job holds it.
  void EndProgramming();
  // Gives the port back after a failed StartProgramming (unless a job holds
  // it), leaving the latch as it is.
  void AbandonProgramming() { ReleaseUnlessHeld(); }

  // Asked after every frame: true when the operation has to end now, because
  // the port failed (the user is told the first time) or a stop was requested.
  bool MustStop();
  // Ends an operation for which MustStop held: the idle value if the port
  // still works, the port given back unless a job holds it, the operation
  // failed. No completion text follows.
  void StopNow();
  // The port failed since it was claimed (its text is on the status bar).
  bool PortFailed() const { return portLost_; }
  // Nothing more is to be sent in this job: the port failed or a stop was
  // requested.
  bool JobMustEnd() const { return portLost_ || link_.StopRequested.load(); }

  // A job keeps the port claimed from its first operation to its end, so that
  // no other program takes it during the pauses between the steps.
  void HoldPort() { holdPort_ = true; }
  // The end of the job's hold: the port is released.
  void EndHold();

  std::uint8_t SendFrame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
  std::uint8_t SendFrame(const Frame& f) { return SendFrame(f.b1, f.b2, f.b3); }
  // Makes StatusText the text of the status bar.
  void ShowStatus() { ui_.ShowStatus(status_.Get()); }

  PortLink& Link() { return link_; }
  UserInterface& Ui() { return ui_; }
  StatusText& Status() { return status_; }

  static constexpr int kEnableAttempts = 32;

 private:
  // Before the idle value at the fast timing: RST's hold time.
  void HoldBeforeIdle();
  // Reports a failed port access once per claim; true from then on.
  bool PortLost();
  void ReleaseUnlessHeld() {
    if (!holdPort_) ReleasePort();
  }
  void ReleasePort() {
    link_.Release();
    claimed_ = false;
  }

  PortLink& link_;
  UserInterface& ui_;
  StatusText& status_;
  // Used by one thread at a time: the job's, or the window's for a menu
  // operation (the busy flag orders the two).
  bool claimed_ = false;
  bool holdPort_ = false;
  bool portLost_ = false;
};

}  // namespace torvane
