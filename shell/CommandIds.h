// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace torvane {

// The identifiers of the main menu's commands; the buttons run the same ones.
enum CommandId : int {
  kCmdLoad = 10,
  kCmdSaveAs = 12,
  kCmdQuit = 13,
  kCmdRead = 14,
  kCmdWrite = 15,
  kCmdProtect = 17,
  kCmdErase = 18,
  kCmdAutoErase = 20,
  kCmdConfirmWriting = 21,
  kCmdSaveOptions = 22,
  kCmdLpt1 = 23,
  kCmdLpt2 = 24,
  kCmdLpt3 = 25,
  kCmdBridge = 26,         // the Arduino bridge, after LPT 3 (port byte 3)
  kCmdInstallBridge = 27,  // the bridge firmware onto the board, through its bootloader
  kCmdHelp = 30,
  kCmdInfo = 31,
  kCmdClear = 61,
  kCmdFill = 62,
  kCmdView = 63,
  kCmdDriverMode = 70,
  kCmdWireMode = 71,
  kCmdAutoProtect = 129,
  // Options beyond the limited edition.
  kCmdFullChip = 130,
  kCmdFastProgramming = 131,
  kCmdCrystalFirst = 140,  // one id per crystal choice, in table order
  // A crystal the command line gave that the menu does not offer.
  kCmdCommandLineCrystal = 150,
  kCmdChipFirst = 160,  // one id per chip, kCmdChipFirst + its ChipId
  // The chip found by its signature, at once (after the eight chip values).
  kCmdChipAuto = 168,
  // Production runs: the number in each chip and the log.
  kCmdSerialNumber = 180,
  kCmdLogFile = 181,
};

}  // namespace torvane
