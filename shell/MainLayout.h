// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "core/BuiltText.h"
#include "core/ChipModel.h"
#include "shell/CommandIds.h"

namespace torvane {

// Where the main window's parts sit, in client pixels below the menu bar.
inline constexpr QSize kClientSize{404, 225};
inline constexpr QRect kDeviceBoxRect{200, 160, 170, 26};
inline constexpr QSize kButtonSize{100, 25};
inline constexpr QRect kCodeBoxRect{40, 168, 12, 12};
inline constexpr QRect kDataBoxRect{115, 168, 12, 12};
// Top-left corners of the painted labels' text.
inline constexpr QPoint kCodeLabelOrigin{55, 163};
inline constexpr QPoint kDataLabelOrigin{140, 163};
inline constexpr QPoint kBannerOrigin{20, 10};
// The main window shows all but the banner's last column.
inline constexpr QSize kBannerShownSize{362, 45};
// Behind the device box and the check boxes.
inline const QColor kStaticColour{255, 32, 32};
// The text on it: black reads at 5.5 : 1 there, white only at 3.8 : 1.
inline const QColor kStaticTextColour{0, 0, 0};

inline constexpr const char* kWindowTitle = "Torvane (Mirrow Version)";
// The chip box's first name, the default chip's, until the chosen one shows.
inline constexpr const char* kDeviceName =
    BuiltText<[] { return FixedText(ChipModelFor(ChipId::At89s8252).title); }>::kCString;
// The limited edition's notice, with its sizes.
inline constexpr const char* kNoticeText = BuiltText<[] {
  return "This Version is limited to " + DecimalText(kLimitedLayout.codeSize) + " Bytes Flash & " +
         DecimalText(kLimitedLayout.dataSize) + " Bytes EEPROM !";
}>::kCString;
// The notice with the whole chip chosen, with the chip's sizes.
inline std::string FullChipNoticeText(const ChipModel& chip) {
  return "Full chip: " + std::to_string(chip.codeSize) + " bytes flash, " +
         (chip.HasData() ? std::to_string(chip.dataSize) + " bytes EEPROM." : "no EEPROM.");
}

// After a chip's sizes on the status bar, when the image keeps bytes aside
// that the chip has no room for.
inline constexpr const char* kBytesAsideText =
    "The image keeps the other bytes for a chip that has room for them.";

// The Port menu's first item when the simulated chip stands in for every
// cable.
inline constexpr const char* kSimulatedPortItem = "Simulated chip in use (--simulate)";

// The commands that start work on the chip or the image: while a Read or
// Write job runs their buttons and menu items are disabled.
inline constexpr CommandId kJobCommands[] = {kCmdLoad,    kCmdSaveAs,      kCmdClear,   kCmdFill,
                                             kCmdView,    kCmdRead,        kCmdWrite,   kCmdErase,
                                             kCmdProtect, kCmdSaveOptions, kCmdChipAuto};
// The status bar's text from the bridge firmware's install's start until its
// own texts follow.
inline constexpr const char* kInstallRunningText =
    "Installing the bridge firmware: Read, Write, Hex-View, Load and Save as are back at the end "
    "of the job.";
// The status bar's text from a job's start until its own texts follow.
inline std::string JobRunningText(bool write, const ChipModel& chip) {
  return std::string(write ? "Writing to the " : "Reading the ") + std::string(chip.title) +
         ": Read, Write, Hex-View, Load and Save as are back at the end of the job.";
}

// The notice for the image in use: the limited edition's, or the chip's
// whole memories (always for a chip without a limited image).
inline std::string LayoutNoticeText(const ChipModel& chip, bool fullChip) {
  return chip.Layout(fullChip) == kLimitedLayout ? std::string(kNoticeText)
                                                 : FullChipNoticeText(chip);
}

struct ButtonRow {
  const char* label;
  QPoint position;
  CommandId command;
};

// The push buttons in the order they are made.
inline constexpr ButtonRow kButtonTable[] = {
    {"Read", {30, 120}, kCmdRead},        {"Write", {150, 120}, kCmdWrite},
    {"Hex-View", {270, 90}, kCmdView},    {"Load", {30, 90}, kCmdLoad},
    {"Save as..", {150, 90}, kCmdSaveAs},
};
inline constexpr std::size_t kButtonCount = std::size(kButtonTable);

}  // namespace torvane
