// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/LaunchOptions.h"
#include "port/Cable.h"
#include "port/PortAccess.h"
#include "port/bridge/OpenBridge.h"

namespace torvane {

// What opens the cables that run the frames on hardware of their own: the
// options, where their trace lines go (nowhere when empty), the stop request
// that gives up the opening (null for none), and on failure a text for the
// user. description receives what the status bar says of it, miss the board
// that could take the bridge firmware.
using TraceLines = std::function<void(std::string_view line)>;
using OwnCableOpener = std::unique_ptr<Cable> (*)(const LaunchOptions& options,
                                                  const TraceLines& trace,
                                                  const std::atomic<bool>* stop, std::string& error,
                                                  std::string& description, BridgeMiss& miss);

// One cable that --access chooses: everything the option, the parser, the
// link backend and the window need to know of it.
struct CableRow {
  LaunchOptions::Access access = LaunchOptions::Access::Ppdev;
  std::string_view name = {};  // the --access value
  // The option this cable needs and no other cable takes ("--gpio"); empty
  // for none.
  std::string_view needs = {};
  // The cable also runs without that option (the bridge looks for its
  // board); another cable still refuses it.
  bool runsWithoutIt = false;
  // The line-level port the host's shifter drives for this cable.
  std::unique_ptr<PortAccess> (*openPort)(const LaunchOptions& options) = nullptr;
  // For a cable that runs the frames itself (the Arduino bridge, the Port
  // menu's item after LPT 3): its opening, made when an operation first asks
  // for it. The shifter's port above stays beside it for the LPT items.
  OwnCableOpener openOwn = nullptr;
  // What the window's status bar says when the options pin the run to this
  // cable, so that the LPT items are turned off; empty when they do not.
  std::string (*pinnedText)(const LaunchOptions& options) = nullptr;
};

std::unique_ptr<PortAccess> OpenPpdevPort(const LaunchOptions& options);
std::unique_ptr<PortAccess> OpenDirectPort(const LaunchOptions& options);
std::unique_ptr<PortAccess> OpenGpioPort(const LaunchOptions& options);
std::unique_ptr<Cable> OpenBridge(const LaunchOptions& options, const TraceLines& trace,
                                  const std::atomic<bool>* stop, std::string& error,
                                  std::string& description, BridgeMiss& miss);
std::string PinnedPpdevText(const LaunchOptions& options);
std::string PinnedGpioText(const LaunchOptions& options);

// The rows in the order --help and the completion list them; the first is
// the default.
inline constexpr std::array kCableRows = {
    CableRow{.access = LaunchOptions::Access::Ppdev,
             .name = "ppdev",
             .openPort = OpenPpdevPort,
             .pinnedText = PinnedPpdevText},
    CableRow{.access = LaunchOptions::Access::Direct, .name = "direct", .openPort = OpenDirectPort},
    CableRow{.access = LaunchOptions::Access::Gpio,
             .name = "gpio",
             .needs = "--gpio",
             .openPort = OpenGpioPort,
             .pinnedText = PinnedGpioText},
    CableRow{.access = LaunchOptions::Access::Bridge,
             .name = "bridge",
             .needs = "--bridge",
             .runsWithoutIt = true,
             .openPort = OpenPpdevPort,
             .openOwn = OpenBridge},
};

// The --access help: one sentence over the rows, with the line breaks of
// --help.
inline constexpr std::string_view kCableHelp =
    "\nppdev (default; group lp), direct I/O (root only),\n"
    "the lines of a GPIO chip (with --gpio) or the\n"
    "Arduino bridge (with --bridge)";

constexpr std::span<const CableRow> CableTable() {
  return kCableRows;
}
// A bridge's failure to open as the window says it: the advice to name a
// port with --bridge becomes the way through the Port menu.
std::string BridgeAdviceForWindow(std::string text);
const CableRow* CableNamed(std::string_view name);
const CableRow& CableFor(LaunchOptions::Access access);
// The cable that runs its own frames, for the Port menu's bridge item.
const CableRow* OwnFramesCable();
// "ppdev, direct, gpio or bridge", for a message.
std::string CableNamesInWords();

// The names joined by a separator, as constant text for the option table:
// "ppdev|direct|gpio|bridge".
template <std::size_t N>
struct CableNameText {
  std::array<char, N> chars{};
  constexpr std::string_view View() const { return {chars.data(), N}; }
};

constexpr std::size_t CableNamesLength(std::string_view separator) {
  std::size_t n = 0;
  for (const CableRow& row : kCableRows) n += row.name.size() + separator.size();
  return n - separator.size();
}

template <std::size_t N>
constexpr CableNameText<N> JoinCableNames(std::string_view separator) {
  CableNameText<N> out;
  std::size_t at = 0;
  for (const CableRow& row : kCableRows) {
    if (at != 0)
      for (char c : separator) out.chars[at++] = c;
    for (char c : row.name) out.chars[at++] = c;
  }
  return out;
}

inline constexpr auto kCableSyntax = JoinCableNames<CableNamesLength("|")>("|");
inline constexpr auto kCableWords = JoinCableNames<CableNamesLength(" ")>(" ");

}  // namespace torvane
