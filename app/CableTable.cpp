// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/CableTable.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/BridgeMemoryFile.h"
#include "port/bridge/BridgeErrors.h"
#include "port/bridge/OpenBridge.h"
#include "port/direct/DirectPort.h"
#include "port/gpio/GpioPort.h"
#include "port/ppdev/PpdevPort.h"

namespace torvane {

// Supplies the functions that the rows of kCableRows point to, and the lookups over those rows.
// The port openers only construct a backend from the options. The bridge opener does more: it
// searches for the board, rewords a failure for the window, and on success updates the remembered
// board, the trace and the status text.
std::unique_ptr<PortAccess> OpenPpdevPort(const LaunchOptions& options) {
  return std::make_unique<PpdevPort>(options.portDevice);
}

std::unique_ptr<PortAccess> OpenDirectPort(const LaunchOptions&) {
  return std::make_unique<DirectPort>();
}

// The parser lets --access gpio through only with --gpio.
std::unique_ptr<PortAccess> OpenGpioPort(const LaunchOptions& options) {
  if (!options.gpio) return OpenPpdevPort(options);
  return std::make_unique<GpioPort>(*options.gpio);
}

std::string BridgeAdviceForWindow(std::string text) {
  static constexpr std::string_view kTryAgain = " and try again (Options → Port → Arduino bridge).";
  const std::pair<std::string_view, std::string> advice[] = {
      {kNamePortAdvice, std::string(kTryAgain)},
      {kOrNamePortAdvice, std::string(kTryAgain)},
      {kNameOneAdvice, "Leave one plugged in" + std::string(kTryAgain)},
  };
  // The pairs are applied in turn to the same text, each at its first match only. A text with none
  // of the phrases comes back unchanged.
  for (const auto& [commandLine, window] : advice)
    if (const std::size_t at = text.find(commandLine); at != std::string::npos)
      text.replace(at, commandLine.size(), window);
  return text;
}

std::unique_ptr<Cable> OpenBridge(const LaunchOptions& options, const TraceLines& trace,
                                  const std::atomic<bool>* stop, std::string& error,
                                  std::string& description, BridgeMiss& miss) {
  BridgeInfo info;
  // The remembered board matters only to the automatic search; when the user named a bridge,
  // askFirst stays empty.
  const std::string askFirst = options.bridgeMemory.empty() || options.bridge != kBridgeAuto
                                   ? std::string()
                                   : LoadRememberedBridge(options.bridgeMemory);
  auto bridge = OpenBridgeCable(options.bridge, info, error, stop, askFirst, &miss);
  // The window has no --bridge to give; its Port menu chooses the bridge.
  if (!bridge && options.command.empty()) error = BridgeAdviceForWindow(error);
  if (!bridge) return nullptr;
  // Remembering is a convenience: a folder that takes no file only means the
  // next search asks every board alike.
  if (!options.bridgeMemory.empty() && !info.serialNumber.empty() &&
      info.serialNumber != askFirst) {
    // This text is dropped on purpose: the bridge is open, so a failed save must not reach error.
    std::string unsaved;
    RememberBridge(options.bridgeMemory, info.serialNumber, unsaved);
  }
  if (trace && !info.latencyNote.empty()) trace("# " + info.latencyNote);
  if (trace) bridge->SetTraceSink(trace);
  description = BridgeStatusText(info);
  return bridge;
}

// Direct I/O goes by the LPT base and ignores a device node, so only ppdev
// is held to one.
std::string PinnedPpdevText(const LaunchOptions& options) {
  if (!options.portDevice) return {};
  return "Port " + *options.portDevice + " (from --port); the LPT items are off for this run.";
}

std::string PinnedGpioText(const LaunchOptions& options) {
  return options.gpio ? DescribeGpioLines(*options.gpio) : std::string();
}

const CableRow* CableNamed(std::string_view name) {
  const auto it = std::find_if(kCableRows.begin(), kCableRows.end(),
                               [&](const CableRow& row) { return row.name == name; });
  // The pointer goes into the constant table, so it stays valid for the whole run.
  return it == kCableRows.end() ? nullptr : &*it;
}

const CableRow& CableFor(LaunchOptions::Access access) {
  for (const CableRow& row : kCableRows)
    if (row.access == access) return row;
  // Reached only for an access without a row; the default row then stands in, so the reference is
  // valid.
  return kCableRows.front();
}

const CableRow* OwnFramesCable() {
  for (const CableRow& row : kCableRows)
    if (row.openOwn) return &row;
  return nullptr;
}

std::string CableNamesInWords() {
  std::string out;
  for (std::size_t i = 0; i < kCableRows.size(); ++i) {
    // With four rows, i = 1 and 2 put a comma before the name and i = 3 puts "or".
    if (i != 0) out += i + 1 == kCableRows.size() ? " or " : ", ";
    out += kCableRows[i].name;
  }
  return out;
}

}  // namespace torvane
