// SPDX-License-Identifier: GPL-2.0-or-later
// torvane-bridge-sim: the real bridge firmware in the AVR simulator, its
// serial port on a pseudo-terminal (whose path is the first line printed),
// PB2..PB5 wired to the simulated AT89S8252, whose clock is the simulator's
// cycle count. Runs until it is stopped (SIGINT or SIGTERM), then saves the
// chip (with --simulate) and reports the timing rules the firmware broke.
//   torvane-bridge-sim [--simulate=STATE] [--sim-crystal MHZ] [--sim-fault KIND]...
//                      [--sim-chip NAME] [--firmware ELF] [--sim-pins FILE]
//                      [--sim-socket FILE] [--sim-usb 16u2|ft232r|ch340|none]
//                      [--sim-pace free|real] [--bootloader HEX [--application HEX]]
//                      [--board-flash FILE] [--sim-page-fault N]
//                      [--sim-unplug-after-pages N]
// --sim-chip puts an at89s51 or at89s52 in the socket instead of the at89s8252.
// --sim-pins writes each change of the programming lines ("<cycle> W <lines>",
// the lines as the parallel port's data bits: MOSI 1, RST 2, SCK 4) and each
// read of MISO ("<cycle> R <level>") to FILE. --sim-socket works the chip's
// socket through FILE, as torvane's own option does (see sim/SimSocket.h).
// With BRIDGE_SIM_LOG set in the environment it also logs every pin change
// and MISO read with its cycle on stderr. An idle board (see IdlePacer)
// waits for the host in real time instead of spinning.
// --sim-usb puts that USB-serial chip between the UART and the host
// (UsbChip; the Uno's 16U2 unless told), --sim-pace keeps the board's time
// to the wall clock or not (BoardPace; free unless told).
// The host's opening the pseudo-terminal resets the board, as DTR does.
// --bootloader puts an Intel HEX bootloader (optiboot, ATmegaBOOT) at its
// place in the boot section and starts the board there, as the BOOTRST fuse
// does; the application area is empty, or holds --application's image. The
// flash the bootloader writes stays through the resets (and, with
// --board-flash FILE, from one run to the next), so the firmware it installs
// runs next. --sim-page-fault N stores one byte of the Nth page the
// bootloader writes (from 0) flipped; --sim-unplug-after-pages N unplugs the
// board (the simulator ends) once it has written N pages.
#include <avr_ioport.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ChipModel.h"
#include "core/Clock.h"
#include "firmware/BridgeProtocol.h"
#include "sim/SimSocket.h"
#include "sim/SimulatedChip.h"
#include "tests/bridge-sim/BoardFlash.h"
#include "tests/bridge-sim/BoardPace.h"
#include "tests/bridge-sim/FirmwareGuard.h"
#include "tests/bridge-sim/HostOpenWatch.h"
#include "tests/bridge-sim/IdlePacer.h"
#include "tests/bridge-sim/PageWriteWatch.h"
#include "tests/bridge-sim/PtyPump.h"

namespace {

using namespace torvane;

std::atomic<bool> gStop{false};

void OnSignal(int) {
  gStop = true;
}

// The simulator's cycles at 16 MHz as the chip's time.
class CycleClock final : public Clock {
 public:
  explicit CycleClock(avr_t*& avr) : avr_(avr) {}
  std::int64_t NowNs() const override {
    return avr_ ? static_cast<std::int64_t>(avr_->cycle) * 125 / 2 : 0;
  }
  void WaitNs(std::int64_t) override {}

 private:
  avr_t*& avr_;
};

constexpr std::uint8_t kRst = 1 << 2, kMosi = 1 << 3, kMiso = 1 << 4, kSck = 1 << 5;

struct Wiring {
  avr_t* avr = nullptr;
  SimulatedChip* chip = nullptr;
  SimSocket* socket = nullptr;
  CycleClock* clock = nullptr;
  avr_irq_t* miso = nullptr;
  std::uint8_t port = 0, ddr = 0;
  std::uint8_t lines = 0xFF;  // what the chip saw last
  std::int64_t lastChangeNs = 0;
  avr_cycle_count_t lastChangeCycle = 0;
  std::int64_t sckRoseNs = 0;
  bool fast = false;
  bool log = std::getenv("BRIDGE_SIM_LOG") != nullptr;
  std::FILE* pins = nullptr;

  void Update() {
    const std::uint8_t driven = port & ddr & (kRst | kMosi | kSck);
    if (driven == lines) return;
    const std::int64_t t = clock->NowNs();
    // The program's speed, told from the phase that just ended: a normal
    // job's set-up and high phases last tens of microseconds, a fast one's
    // a few. A long wait before a rise may also be a pause between frames,
    // so only a short one tells.
    const bool rises = (driven & kSck) && !(lines & kSck);
    const bool falls = !(driven & kSck) && (lines & kSck);
    if (rises && t - lastChangeNs < TicksToNs(40) / 2) fast = true;
    if (falls) fast = t - sckRoseNs < TicksToNs(100) / 2;
    if (rises) sckRoseNs = t;
    lastChangeNs = t;
    lastChangeCycle = avr->cycle;
    if (log)
      std::fprintf(stderr, "pins %llu %x\n", static_cast<unsigned long long>(avr->cycle), driven);
    lines = driven;
    if (pins)
      std::fprintf(
          pins, "%llu W %u\n", static_cast<unsigned long long>(avr->cycle),
          ((driven & kMosi) ? 1u : 0u) | ((driven & kRst) ? 2u : 0u) | ((driven & kSck) ? 4u : 0u));
    // The board says nothing of its pace to the chip; the phases tell it.
    chip->ExpectProgramWaits(!fast);
    if (socket)
      socket->Drive(*chip, (driven & kMosi) != 0, (driven & kSck) != 0, (driven & kRst) != 0);
    else
      chip->DriveLines((driven & kMosi) != 0, (driven & kSck) != 0, (driven & kRst) != 0);
    avr_raise_irq(miso, chip->MisoLevel() ? 1 : 0);
  }
};

void OnPort(avr_irq_t*, uint32_t value, void* param) {
  auto* w = static_cast<Wiring*>(param);
  w->port = static_cast<std::uint8_t>(value);
  w->Update();
}

void OnDirection(avr_irq_t*, uint32_t value, void* param) {
  auto* w = static_cast<Wiring*>(param);
  w->ddr = static_cast<std::uint8_t>(value);
  w->Update();
}

// A read of PINB is the firmware sampling MISO: the chip checks its timing.
void OnPinRead(avr_irq_t*, uint32_t, void* param) {
  auto* w = static_cast<Wiring*>(param);
  if (w->log) std::fprintf(stderr, "read %llu\n", static_cast<unsigned long long>(w->avr->cycle));
  if (w->pins)
    std::fprintf(w->pins, "%llu R %u\n", static_cast<unsigned long long>(w->avr->cycle),
                 w->chip->MisoLevel() ? 1u : 0u);
  if (w->lines & kRst) w->chip->SampleMiso();
}

// Every reset of the board, the simulator's own (the watchdog's) included,
// passes here: the board's time runs on through it (libsimavr starts its
// cycles again from 0), and the serial port hears of it.
struct Resets {
  void (*coreReset)(avr_t*) = nullptr;
  avr_cycle_count_t before = 0;
  bool seen = false;
};
Resets gResets;

void OnCoreReset(avr_t* avr) {
  if (gResets.coreReset) gResets.coreReset(avr);
  if (!gResets.seen) gResets.before = avr->cycle;
  gResets.seen = true;
}

// After a reset: the board's time where it was, the port told.
void AfterReset(avr_t* avr, torvane::testing::PtyPump& pty) {
  if (!gResets.seen) return;
  gResets.seen = false;
  if (avr->cycle < gResets.before) avr->cycle += gResets.before;
  avr->run_cycle_count = 0;
  pty.BoardReset();
}

constexpr const char* kUsage =
    "usage: torvane-bridge-sim [--simulate=STATE] [--sim-crystal MHZ] [--sim-fault KIND]... "
    "[--sim-chip NAME] [--firmware ELF] [--sim-pins FILE] [--sim-socket FILE] "
    "[--sim-usb 16u2|ft232r|ch340|none] [--sim-pace free|real] [--bootloader HEX [--application "
    "HEX]] "
    "[--board-flash FILE] [--sim-page-fault N] [--sim-unplug-after-pages N]\n";

bool Count(const std::string& text, std::size_t& out) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || !end || *end) return false;
  out = n;
  return true;
}

int Usage(const char* why) {
  std::fprintf(stderr, "torvane-bridge-sim: %s\n%s", why, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string state, pinLog, socketFile, firmware = TORVANE_BRIDGE_ELF;
  std::string bootloader, application, boardFlash;
  torvane::testing::PageWriteWatch pageWrites;
  SimFaults faults;
  SimBoard board;
  ChipId chipId = ChipId::At89s8252;
  const torvane::testing::UsbChipModel* usb = &torvane::testing::kUsbChips[0];
  torvane::testing::SimPace pace = torvane::testing::SimPace::Free;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const std::string& name, std::string& out) {
      if (a.rfind(name + "=", 0) == 0) {
        out = a.substr(name.size() + 1);
        return true;
      }
      if (a == name && i + 1 < argc) {
        out = argv[++i];
        return true;
      }
      return false;
    };
    std::string v, error;
    if (a == "--help") {
      std::printf("%s", kUsage);
      return 0;
    }
    if (value("--simulate", v)) {
      state = v;
    } else if (value("--sim-crystal", v)) {
      char* end = nullptr;
      const double mhz = std::strtod(v.c_str(), &end);
      // Written so that NaN fails it too.
      if (!end || *end || !(mhz >= 1 && mhz <= 40))
        return Usage("--sim-crystal takes MHz from 1 to 40");
      board.crystalHz = static_cast<std::uint32_t>(mhz * 1e6 + 0.5);
    } else if (value("--sim-fault", v)) {
      if (!ParseSimFault(v, faults, error)) return Usage(error.c_str());
      // The board drives the chip's lines itself: there is no parallel port
      // here to be missing, forbidden, busy or lost.
      if (faults.port != SimFaults::PortFault::None || faults.portLostAfter)
        return Usage(
            ("--sim-fault " + v + " is a fault of the parallel port, which the bridge does not use")
                .c_str());
    } else if (value("--sim-chip", v)) {
      const ChipModel* model = ChipModelNamed(v);
      if (!model) return Usage("--sim-chip takes at89s8252, at89s51 or at89s52");
      chipId = model->id;
    } else if (value("--sim-pins", v)) {
      pinLog = v;
    } else if (value("--sim-socket", v)) {
      socketFile = v;
    } else if (value("--sim-usb", v)) {
      if (!(usb = torvane::testing::UsbChipNamed(v)))
        return Usage("--sim-usb takes 16u2, ft232r, ch340 or none");
    } else if (value("--sim-pace", v)) {
      if (!torvane::testing::ParseSimPace(v, pace)) return Usage("--sim-pace takes free or real");
    } else if (value("--firmware", v)) {
      firmware = v;
    } else if (value("--bootloader", v)) {
      bootloader = v;
    } else if (value("--application", v)) {
      application = v;
    } else if (value("--board-flash", v)) {
      boardFlash = v;
    } else if (value("--sim-page-fault", v)) {
      std::size_t n = 0;
      if (!Count(v, n)) return Usage("--sim-page-fault takes a page write's number");
      pageWrites.flipAt = n;
    } else if (value("--sim-unplug-after-pages", v)) {
      std::size_t n = 0;
      if (!Count(v, n)) return Usage("--sim-unplug-after-pages takes a number of pages");
      pageWrites.unplugAfter = n;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (!application.empty() && bootloader.empty())
    return Usage("--application goes with --bootloader");

  avr_t* avr = nullptr;
  CycleClock clock(avr);
  SimulatedChip chip(clock);
  chip.SetModel(chipId);
  chip.SetBoard(board);
  chip.SetFaults(faults);
  std::string error;
  if (!state.empty() && !chip.LoadState(state, error)) return Usage(error.c_str());

  // The simulator's own messages go to stderr: stdout's first line is the
  // pseudo-terminal's path.
  std::fflush(stdout);
  const int out = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  elf_firmware_t f;
  std::memset(&f, 0, sizeof f);
  if (bootloader.empty() && elf_read_firmware(firmware.c_str(), &f) != 0)
    return Usage(("cannot read " + firmware).c_str());
  std::strcpy(f.mmcu, "atmega328p");
  f.frequency = 16'000'000;
  avr = avr_make_mcu_by_name(f.mmcu);
  if (!avr) return Usage("the simulator has no atmega328p");
  avr_init(avr);
  if (bootloader.empty()) {
    avr_load_firmware(avr, &f);
  } else {
    // The application area, then the boot section over it; the board runs
    // anywhere in its flash.
    avr->frequency = f.frequency;
    std::uint32_t start = 0;
    if (!application.empty() && !torvane::testing::LoadHexIntoFlash(avr, application, start, error))
      return Usage(error.c_str());
    if (!torvane::testing::LoadHexIntoFlash(avr, bootloader, start, error))
      return Usage(error.c_str());
    avr->codeend = std::max(avr->codeend, avr->flashend);
    avr->reset_pc = start;
    avr->pc = start;
    if (!pageWrites.Install(avr, error)) return Usage(error.c_str());
  }
  if (!boardFlash.empty() && !torvane::testing::LoadFlashFile(avr, boardFlash, error))
    return Usage(error.c_str());
  gResets.coreReset = avr->reset;
  avr->reset = OnCoreReset;

  SimSocket socket(socketFile);
  Wiring wiring;
  wiring.avr = avr;
  wiring.chip = &chip;
  if (!socketFile.empty()) wiring.socket = &socket;
  wiring.clock = &clock;
  wiring.fast = false;
  if (!pinLog.empty() && !(wiring.pins = std::fopen(pinLog.c_str(), "w")))
    return Usage(("cannot write " + pinLog).c_str());
  wiring.miso = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN4);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN_ALL),
                          OnPort, &wiring);
  avr_irq_register_notify(
      avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_DIRECTION_ALL), OnDirection,
      &wiring);
  // Every read counts, also one that reads what the last one did.
  avr_irq_t* pinRead = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_REG_PIN);
  pinRead->flags &= ~IRQ_FLAG_FILTERED;
  avr_irq_register_notify(pinRead, OnPinRead, &wiring);
  avr_raise_irq(wiring.miso, 1);

  torvane::testing::PtyPump pty;
  if (!pty.Open(avr, '0', f.frequency, bridge::kSerialBaud, *usb, error))
    return Usage(error.c_str());
  std::fflush(stdout);
  dup2(out, STDOUT_FILENO);
  close(out);
  torvane::testing::HostOpenWatch hostOpens;
  avr_cycle_count_t firstOpen = 0;
  if (!hostOpens.Watch(pty.Path(), error)) return Usage(error.c_str());
  pty.alsoWakeOn = hostOpens.Fd();
  pty.hostPresent = false;
  std::printf("%s\n", pty.Path().c_str());
  std::fflush(stdout);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  int cpu = cpu_Running;
  std::string fault;
  torvane::testing::IdlePacer pacer(avr, f.frequency);
  torvane::testing::BoardPace boardPace(avr, pty, pace, f.frequency);
  bool idle = false;
  while (!gStop && cpu != cpu_Done && cpu != cpu_Crashed && fault.empty() &&
         !pageWrites.Unplugged()) {
    const bool opened = hostOpens.Opened();
    pty.hostPresent = hostOpens.HostPresent();
    if (opened) {
      if (!firstOpen) firstOpen = avr->cycle;
      // DTR: an external reset, which a bootloader tells by EXTRF.
      avr_reset(avr);
      AfterReset(avr, pty);
      avr_regbit_set(avr, avr->reset_flags.extrf);
      cpu = cpu_Running;
      idle = false;
    }
    // An idle board runs a few steps between its waits for the host.
    const int steps = idle ? 64 : 10000;
    // (A stop ends a sleeping board's wait for the host: it is seen here.)
    for (int i = 0; i < steps && !gStop && cpu != cpu_Done && cpu != cpu_Crashed; ++i) {
      if (!(fault = torvane::testing::FirmwareFault(*avr)).empty()) break;
      cpu = avr_run(avr);
      AfterReset(avr, pty);
    }
    boardPace.HoldBack();
    // A sleeping board is paced by its sleep (BoardPace).
    idle =
        cpu != cpu_Sleeping && pacer.Pace(std::max(pty.LastTraffic(), wiring.lastChangeCycle), pty);
  }

  int status = 0;
  if (wiring.pins) std::fclose(wiring.pins);
  if (!fault.empty()) {
    std::fprintf(stderr, "torvane-bridge-sim: the firmware %s\n", fault.c_str());
    status = 1;
  } else if (cpu == cpu_Crashed) {
    std::fprintf(stderr, "torvane-bridge-sim: the firmware crashed\n");
    status = 1;
  }
  if (!boardFlash.empty() && !torvane::testing::SaveFlashFile(avr, boardFlash, error)) {
    std::fprintf(stderr, "torvane-bridge-sim: %s\n", error.c_str());
    status = 1;
  }
  if (pageWrites.Unplugged())
    std::fprintf(stderr, "torvane-bridge-sim: unplugged after %zu page writes\n",
                 pageWrites.Pages());
  if (firstOpen && pty.LastTraffic() > firstOpen)
    std::fprintf(stderr,
                 "torvane-bridge-sim: board time %.3f s from the host's first opening to the "
                 "last byte\n",
                 static_cast<double>(pty.LastTraffic() - firstOpen) / f.frequency);
  if (!state.empty() && chip.Changed() && !chip.SaveState(state, error)) {
    std::fprintf(stderr, "torvane-bridge-sim: %s\n", error.c_str());
    status = 1;
  }
  std::fprintf(stderr,
               "torvane-bridge-sim: %zu frames, %zu timing violations, %zu received bytes lost\n",
               chip.FrameCount(), chip.ViolationCount(), pty.Overruns());
  for (const TimingViolation& v : chip.Violations())
    std::fprintf(stderr, "  at %.3f us: %s\n", static_cast<double>(v.atNs) / 1000.0,
                 v.what.c_str());
  std::fprintf(stderr, "torvane-bridge-sim: USB chip %s, %zu host turns\n", usb->name,
               pty.HostTurns());
  return status;
}
