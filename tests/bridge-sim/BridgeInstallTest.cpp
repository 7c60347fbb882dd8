// SPDX-License-Identifier: GPL-2.0-or-later
// torvane install-bridge against the real Arduino bootloaders (Debian's
// arduino-core-avr) in the AVR simulator: the board reset by the port's
// opening, the bootloader found at its rate, the firmware written, read back
// and started; then the same board programs a chip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "port/bridge/BridgeErrors.h"
#include "tests/support/BridgeSimProcess.h"
#include "tests/support/RunShell.h"

namespace torvane::testing {
namespace {

const std::string kBootloaders = TORVANE_ARDUINO_BOOTLOADERS;
const std::string kOptiboot = kBootloaders + "/optiboot/optiboot_atmega328.hex";
const std::string kAtmegaBoot = kBootloaders + "/atmega/ATmegaBOOT_168_atmega328.hex";
// An Arduino Nano with an ATmega168: its bootloader says so.
const std::string kOptiboot168 = kBootloaders + "/optiboot/optiboot_atmega168.hex";

std::string Install(const BridgeSimProcess& sim) {
  return "cd '" + sim.Folder() + "' && '" TORVANE_CLI "' --bridge " + sim.Port() +
         " install-bridge </dev/null 2>&1";
}

// The board time the simulator reports for the install, in seconds.
double BoardSeconds(const std::string& report) {
  const std::string key = "board time ";
  const std::size_t at = report.find(key);
  return at == std::string::npos ? -1 : std::stod(report.substr(at + key.size()));
}

struct InstallCase {
  const char* name;
  std::string bootloader;
  std::vector<std::string> args;  // more of the simulator's
  int exitCode;
  const char* says;
};

class BridgeInstallTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(BridgeInstallTest, InstallsThroughTheRealBootloaderOrSaysWhy) {
  const InstallCase& c = GetParam();
  std::vector<std::string> args = {"--bootloader", c.bootloader};
  args.insert(args.end(), c.args.begin(), c.args.end());
  BridgeSimProcess sim(TORVANE_BRIDGE_SIM, args);
  ASSERT_FALSE(sim.Port().empty()) << sim.Stop();
  const ShellResult r = RunShell(Install(sim));
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  const std::string report = sim.Stop();
  EXPECT_EQ(report.find("the firmware"), std::string::npos) << report;
  if (c.exitCode == 0)
    std::printf("%s: install took %.2f s of board time\n", c.name, BoardSeconds(report));
}

const std::string kDone = "The bridge firmware " + OwnFirmwareVersion() + " is on the board at ";

INSTANTIATE_TEST_SUITE_P(
    Boards, BridgeInstallTest,
    ::testing::Values(
        InstallCase{"BlankOptiboot", kOptiboot, {}, 0, kDone.c_str()},
        InstallCase{"BlankAtmegaBoot", kAtmegaBoot, {}, 0, "at 57600 baud)"},
        InstallCase{
            "OtherSketch", kOptiboot, {"--application", TORVANE_OTHER_SKETCH}, 0, kDone.c_str()},
        InstallCase{
            "OurFirmware", kOptiboot, {"--application", TORVANE_BRIDGE_HEX}, 0, kDone.c_str()},
        InstallCase{"DamagedPage", kOptiboot, {"--sim-page-fault", "37"}, 1, "read back 0x"},
        InstallCase{"OtherChip",
                    kOptiboot168,
                    {},
                    1,
                    "has a chip with the signature 1E 94 06, not an ATmega328P (1E 95 0F)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unplugged halfway, then plugged in again: the bootloader was never
// written, so the next install works; then the board, with the firmware
// just installed, writes and reads a chip.
TEST(BridgeInstallBoardTest, AnInstallCutShortIsRepeatedAndTheBoardThenProgramsAChip) {
  const std::vector<std::string> board = {"--bootloader", kOptiboot, "--board-flash", "flash.bin",
                                          "--simulate=chip.bin"};
  std::vector<std::string> unplugging = board;
  unplugging.insert(unplugging.end(), {"--sim-unplug-after-pages", "80"});
  BridgeSimProcess first(TORVANE_BRIDGE_SIM, unplugging);
  ASSERT_FALSE(first.Port().empty()) << first.Stop();
  const ShellResult cut = RunShell(Install(first));
  EXPECT_EQ(cut.exitCode, 2) << cut.output;
  EXPECT_NE(cut.output.find("went away during the install (unplugged?)"), std::string::npos)
      << cut.output;
  EXPECT_NE(first.Stop().find("unplugged after 80 page writes"), std::string::npos);

  // The same board (its flash) on another run of the simulator.
  std::vector<std::string> again = board;
  again[3] = first.Folder() + "/flash.bin";
  BridgeSimProcess second(TORVANE_BRIDGE_SIM, again);
  ASSERT_FALSE(second.Port().empty()) << second.Stop();
  const ShellResult installed = RunShell(Install(second));
  EXPECT_EQ(installed.exitCode, 0) << installed.output;
  EXPECT_NE(installed.output.find(kDone), std::string::npos) << installed.output;

#ifdef TORVANE_SIMULATOR_SLOWER_THAN_A_BOARD
  // Under ThreadSanitizer the simulator runs the board slower than real
  // time, so optiboot's second of waiting after each reset outlasts the
  // host's wait for the hello; the flash just installed is started without
  // the bootloader instead.
  second.Stop();
  BridgeSimProcess programming(TORVANE_BRIDGE_SIM, {"--board-flash", first.Folder() + "/flash.bin",
                                                    "--simulate=" + second.Folder() + "/chip.bin"});
#else
  BridgeSimProcess& programming = second;
#endif
  ASSERT_FALSE(programming.Port().empty()) << programming.Stop();
  std::ofstream(second.Folder() + "/data.hex") << ":040010001122334442\n:00000001FF\n";
  const std::string cli = "cd '" + second.Folder() +
                          "' && '" TORVANE_CLI "' --access bridge --bridge " + programming.Port() +
                          " --fast --crystal 12 --code --no-data ";
  const ShellResult written = RunShell(cli + "--yes --no-protect write data.hex </dev/null 2>&1");
  EXPECT_EQ(written.exitCode, 0) << written.output;
  const ShellResult verified = RunShell(cli + "verify data.hex </dev/null 2>&1");
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  programming.Stop();
}

// A Torvane without the firmware image (a lone copy of the program) says
// where it looked and how to get one, and touches no port.
TEST(BridgeInstallBoardTest, WithoutTheFirmwareImageTheCommandSaysHowToGetIt) {
  const std::string installed = TORVANE_BRIDGE_FIRMWARE_INSTALLED;
  if (std::ifstream(installed).good()) GTEST_SKIP() << installed << " is installed here";
  char dir[] = "/tmp/torvane-lone-cli-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  const ShellResult r = RunShell("mkdir -p '" + folder + "/bin' && cp '" TORVANE_CLI "' '" +
                                 folder + "/bin/torvane' && '" + folder +
                                 "/bin/torvane' --bridge /dev/null install-bridge 2>&1");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(
      r.output.find("This Torvane has no bridge firmware image (torvane-bridge-atmega328p.hex "
                    "is neither beside the program in its build tree nor at " +
                    installed + "). Install the Debian package torvane"),
      std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("gcc-avr and avr-libc"), std::string::npos) << r.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
}  // namespace torvane::testing
