// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge installer against a board whose bootloader speaks STK500 v1,
// in memory: which bytes end up in the flash, and what the user is told.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clock/VirtualClock.h"
#include "port/bridge/AvrHexImage.h"
#include "port/bridge/BridgeErrors.h"
#include "port/bridge/BridgeInstaller.h"
#include "tests/support/FakeBootloader.h"
#include "tests/support/RecordingInterface.h"

namespace torvane::testing {
namespace {

// A firmware of a few pages and a part of one, no byte of it 0xFF.
std::vector<std::uint8_t> Firmware() {
  std::vector<std::uint8_t> image(3 * kAvrPageSize + 40);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 % 255);
  return image;
}

InstallOutcome Install(FakeBootloader& board, RecordingInterface& ui) {
  VirtualClock clock;
  BridgeInstaller installer([&](std::string& error) { return board.Open(error); }, "/dev/ttyACM0",
                            clock, ui);
  return installer.Install(Firmware());
}

bool Holds(const FakeBootloader& board, const std::vector<std::uint8_t>& image) {
  return std::equal(image.begin(), image.end(), board.flash.begin());
}

TEST(BridgeInstallerTest, InstallsThroughEitherBootloaderOrSaysWhy) {
  struct Case {
    const char* name;
    std::uint32_t baud = 115200;
    std::vector<std::uint8_t> signature = {0x1E, 0x95, 0x0F};
    std::optional<std::size_t> flip = {}, unplugAfter = {};
    InstallResult result;
    int opens;
    bool written;  // the whole image is in the flash afterwards
    std::string says;
  };
  const std::vector<Case> cases = {
      {.name = "optiboot",
       .result = InstallResult::Done,
       .opens = 1,
       .written = true,
       .says = "The bridge firmware " + OwnFirmwareVersion() + " is on the board at /dev/ttyACM0"},
      {.name = "ATmegaBOOT, after the faster rate found nothing",
       .baud = 57600,
       .result = InstallResult::Done,
       .opens = 2,
       .written = true,
       .says = "written and checked"},
      {.name = "no bootloader",
       .baud = 0,
       .result = InstallResult::NoBoard,
       .opens = 2,
       .written = false,
       .says = "No bootloader answered on /dev/ttyACM0 (at 115200 or 57600 baud). Check the USB "
               "cable"},
      {.name = "another chip",
       .signature = {0x1E, 0x95, 0x14},
       .result = InstallResult::Refused,
       .opens = 1,
       .written = false,
       .says = "has a chip with the signature 1E 95 14, not an ATmega328P (1E 95 0F)"},
      {.name = "a page stored wrong",
       .flip = 2,
       .result = InstallResult::Refused,
       .opens = 1,
       .written = false,
       .says = "read back 0x0C at 0x0103 where 0x1C was written"},
      {.name = "unplugged halfway",
       .unplugAfter = 2,
       .result = InstallResult::NoBoard,
       .opens = 1,
       .written = false,
       .says = "went away during the install (unplugged?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBootloader board;
    board.baud = c.baud;
    std::copy(c.signature.begin(), c.signature.end(), board.signature);
    board.flipInPageWrite = c.flip;
    board.unplugAfterPages = c.unplugAfter;
    RecordingInterface ui;
    const InstallOutcome outcome = Install(board, ui);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_NE(outcome.text.find(c.says), std::string::npos) << outcome.text;
    EXPECT_EQ(board.opens, c.opens);
    EXPECT_EQ(Holds(board, Firmware()), c.written);
    if (c.result == InstallResult::Done) {
      EXPECT_EQ(outcome.firmwareVersion, OwnFirmwareVersion());
      EXPECT_EQ(outcome.bootloaderBaud, c.baud);
      // The rest of the last page is erased flash, as the image leaves it.
      EXPECT_EQ(board.flash[Firmware().size()], 0xFF);
    }
    if (c.signature[2] != 0x0F) {
      EXPECT_EQ(board.pagesWritten, 0u);
    }
    // The bar is gone at the end, whatever the end was.
    ASSERT_FALSE(ui.CallsStartingWith("bar:").empty());
    EXPECT_EQ(ui.CallsStartingWith("bar:").back(), "bar: hidden");
  }
}

// The bootloader is never written, so an install cut short is repeated.
TEST(BridgeInstallerTest, AnInstallCutShortIsRepeatedOnceTheBoardIsBack) {
  FakeBootloader board;
  board.unplugAfterPages = 2;
  RecordingInterface ui;
  ASSERT_EQ(Install(board, ui).result, InstallResult::NoBoard);
  board.unplugged = false;
  board.unplugAfterPages.reset();
  const InstallOutcome again = Install(board, ui);
  EXPECT_EQ(again.result, InstallResult::Done) << again.text;
  EXPECT_TRUE(Holds(board, Firmware()));
}

TEST(BridgeInstallerTest, ReadsTheFirmwareImagesHexRecords) {
  struct Case {
    const char* name;
    std::string text;
    bool good;
    std::vector<std::uint8_t> image;
  };
  const std::vector<Case> cases = {
      {"two records and a gap",
       ":020000000C945E\r\n:02000400FFCF2C\n:00000001FF\n",
       true,
       {0x0C, 0x94, 0xFF, 0xFF, 0xFF, 0xCF}},
      {"a checksum off", ":020000000C945F\n", false, {}},
      {"past the flash", ":020000040001F9\n:0100000000FF\n", false, {}},
      {"no colon", "020000000C945E\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_EQ(ReadAvrHexImage(c.text, kAvrApplicationSize, image, error), c.good) << error;
    if (c.good) {
      EXPECT_EQ(image, c.image);
    }
  }
}

}  // namespace
}  // namespace torvane::testing
