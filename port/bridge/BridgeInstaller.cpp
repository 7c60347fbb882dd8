// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/bridge/BridgeInstaller.h"

#include <cstdio>

#include "firmware/BridgeProtocol.h"
#include "port/bridge/BridgeLink.h"
#include "port/bridge/Stk500Client.h"

namespace torvane {
namespace {

using Answer = Stk500Client::Answer;

constexpr std::uint8_t kAtmega328pSignature[3] = {0x1E, 0x95, 0x0F};
// One answer of a bootloader: a page write takes it about 5 ms.
constexpr int kAnswerMs = 500;
// The sync tries after a reset: optiboot waits a second for its host.
constexpr int kSyncTries = 8;
constexpr int kSyncWaitMs = 100;
// How long the new firmware may take to say hello: ATmegaBOOT starts it
// only when its own wait has run out.
constexpr int kHelloTries = 40;
constexpr int kHelloWaitMs = 200;

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string NoBootloaderText(const std::string& port) {
  return "No bootloader answered on " + port +
         " (at 115200 or 57600 baud). Check the USB cable and that " + port +
         " is the Arduino's port; a board whose bootloader is gone needs an ISP programmer to "
         "get one back.";
}

std::string LostText(const std::string& port) {
  return "The board at " + port +
         " went away during the install (unplugged?). Plug it in and run install-bridge "
         "again: its bootloader is never written, so the install can always be repeated.";
}

// A page the board did not take, or read back other than written.
std::string PageText(const std::string& port, const std::string& what) {
  return "The bootloader on " + port + " " + what +
         ". Run install-bridge again; if it fails the same way, the board's flash may be worn.";
}

// Awaits the new firmware's hello, asking for one again and again: the
// bootloader starts it some time after it has left, and the hello it sends
// by itself may come before the line is at the firmware's rate.
bool AwaitFirmware(SerialLine& line, const std::string& port, InstallOutcome& outcome) {
  // A USB chip that cannot run the firmware's rate: the firmware comes down
  // to the fallback rate on the 0x00 of the hello request's line.
  const bool fast = line.SetBaud(bridge::kSerialBaud);
  if (!fast && !line.SetBaud(bridge::kFallbackBaud)) return false;
  for (int i = 0; i < kHelloTries; ++i) {
    std::string error;
    if (!fast) {
      const std::uint8_t zero = 0x00;
      if (!line.Write({&zero, 1}, error)) return false;
    }
    BridgeLink link(line, port);
    BridgeHello hello;
    const auto result = link.AwaitHello(kHelloWaitMs, hello, error);
    if (result == BridgeLink::HelloResult::Ok || result == BridgeLink::HelloResult::OtherVersion) {
      outcome.firmwareVersion = hello.FirmwareVersion();
      return true;
    }
    if (result == BridgeLink::HelloResult::Lost) return false;
  }
  return false;
}

}  // namespace

InstallOutcome BridgeInstaller::Install(const std::vector<std::uint8_t>& image) {
  InstallOutcome outcome;
  auto fail = [&](InstallResult result, std::string text) {
    ui_.ShowProgressBar(false);
    outcome.result = result;
    outcome.text = std::move(text);
    return outcome;
  };
  if (image.empty() || image.size() > kAvrApplicationSize)
    return fail(InstallResult::Refused, "The firmware image is empty or larger than the flash.");

  ui_.ShowStatus("Looking for the bootloader on " + port_ + "...");
  std::unique_ptr<SerialLine> line;
  std::unique_ptr<Stk500Client> board;
  for (const std::uint32_t baud : kBootloaderBauds) {
    std::string error;
    line.reset();
    line = open_(error);
    if (!line) return fail(InstallResult::NoBoard, error);
    if (!line->SetBaud(baud)) continue;
    // DTR and RTS down, then up: the board resets as they come up (its 100 nF
    // to the reset pin's 10 kOhm pull-up has long charged after 50 ms down);
    // the sync tries cover the bootloader's start-up. A port without the
    // lines (a pseudo-terminal) reset the board by its opening.
    line->SetSignals(false, false);
    clock_.WaitNs(MillisToNs(50));
    line->SetSignals(true, true);
    clock_.WaitNs(MillisToNs(20));
    board = std::make_unique<Stk500Client>(*line, kAnswerMs);
    const Answer answer = board->Sync(kSyncTries, kSyncWaitMs);
    if (answer == Answer::LineLost) return fail(InstallResult::NoBoard, LostText(port_));
    if (answer == Answer::Ok) {
      outcome.bootloaderBaud = baud;
      break;
    }
    board.reset();
  }
  if (!board) return fail(InstallResult::NoBoard, NoBootloaderText(port_));

  // Any answer but OK from here on: a lost line is the board gone, anything
  // else the bootloader's no.
  auto failed = [&](Answer answer, const std::string& what) {
    return answer == Answer::LineLost || answer == Answer::Silent
               ? fail(InstallResult::NoBoard, LostText(port_))
               : fail(InstallResult::Refused, PageText(port_, what));
  };
  std::uint8_t major = 0, minor = 0;
  if (Answer a = board->ReadParameter(stk500::kSoftwareMajor, major); a != Answer::Ok)
    return failed(a, "did not say its version");
  if (Answer a = board->ReadParameter(stk500::kSoftwareMinor, minor); a != Answer::Ok)
    return failed(a, "did not say its version");
  if (Answer a = board->SetDevice(); a != Answer::Ok) return failed(a, "refused the device");
  if (Answer a = board->EnterProgramming(); a != Answer::Ok)
    return failed(a, "refused to start programming");
  std::uint8_t signature[3] = {};
  if (Answer a = board->ReadSignature(signature); a != Answer::Ok)
    return failed(a, "did not say its chip's signature");
  if (!std::equal(signature, signature + 3, kAtmega328pSignature)) {
    board->LeaveProgramming();
    return fail(InstallResult::Refused,
                "The board at " + port_ + " has a chip with the signature " + Hex(signature[0], 2) +
                    " " + Hex(signature[1], 2) + " " + Hex(signature[2], 2) +
                    ", not an ATmega328P (1E 95 0F), which the bridge firmware is built for. "
                    "Nothing was written.");
  }

  std::vector<std::uint8_t> padded = image;
  padded.resize((image.size() + kAvrPageSize - 1) / kAvrPageSize * kAvrPageSize, 0xFF);
  const std::size_t pages = padded.size() / kAvrPageSize;
  ui_.ShowStatus("Writing the bridge firmware on " + port_ + " (bootloader " +
                 std::to_string(major) + "." + std::to_string(minor) + " at " +
                 std::to_string(outcome.bootloaderBaud) + " baud)...");
  ui_.SetProgress(static_cast<std::uint16_t>(2 * pages), 0);
  ui_.ShowProgressBar(true);
  for (std::size_t p = 0; p < pages; ++p) {
    const std::uint32_t at = static_cast<std::uint32_t>(p * kAvrPageSize);
    const std::span<const std::uint8_t> page(padded.data() + at, kAvrPageSize);
    if (Answer a = board->ProgramPage(at, page); a != Answer::Ok)
      return failed(a, "refused to write the page at 0x" + Hex(at, 4));
    ui_.SetProgress(static_cast<std::uint16_t>(2 * pages), static_cast<unsigned>(p + 1));
  }
  ui_.ShowStatus("Checking the bridge firmware on " + port_ + "...");
  for (std::size_t p = 0; p < pages; ++p) {
    const std::uint32_t at = static_cast<std::uint32_t>(p * kAvrPageSize);
    std::vector<std::uint8_t> read;
    if (Answer a = board->ReadPage(at, kAvrPageSize, read); a != Answer::Ok)
      return failed(a, "refused to read the page at 0x" + Hex(at, 4));
    for (std::size_t i = 0; i < kAvrPageSize; ++i) {
      if (read[i] == padded[at + i]) continue;
      board->LeaveProgramming();
      return fail(InstallResult::Refused,
                  PageText(port_, "read back 0x" + Hex(read[i], 2) + " at 0x" +
                                      Hex(static_cast<std::uint32_t>(at + i), 4) + " where 0x" +
                                      Hex(padded[at + i], 2) + " was written"));
    }
    ui_.SetProgress(static_cast<std::uint16_t>(2 * pages), static_cast<unsigned>(pages + p + 1));
  }
  if (Answer a = board->LeaveProgramming(); a != Answer::Ok)
    return failed(a, "did not leave programming");
  ui_.ShowProgressBar(false);

  ui_.ShowStatus("Waiting for the bridge firmware on " + port_ + " to start...");
  if (!AwaitFirmware(*line, port_, outcome))
    return fail(InstallResult::Refused,
                "The bridge firmware was written to the board at " + port_ +
                    " and read back right, but it did not start (no hello). Unplug the board, "
                    "plug it in again and run install-bridge once more.");
  outcome.result = InstallResult::Done;
  outcome.text = "The bridge firmware " + outcome.firmwareVersion + " is on the board at " + port_ +
                 " (" + std::to_string(image.size()) + " bytes, written and checked).";
  return outcome;
}

}  // namespace torvane
