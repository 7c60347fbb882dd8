// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>

#include "app/CommandLine.h"
#include "app/LinkBackend.h"
#include "cli/CommandLineMain.h"
#include "cli/FileChecks.h"
#include "cli/HeadlessCommands.h"
#include "cli/HeadlessRun.h"
#include "firmware/BridgeProtocol.h"
#include "tests/support/TempFolder.h"

namespace torvane {
namespace {

LaunchOptions Parse(std::vector<std::string> args) {
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, options, error)) << error;
  return options;
}

TEST(CommandLine, CommandsAndOptions) {
  auto o = Parse({"write", "fw.hex", "--port", "lpt2", "--cable=driver", "--no-data", "--yes",
                  "--simulate=/tmp/x.bin", "--sim-time", "--sim-fault", "bad-cell:code:0x10",
                  "--trace", "t.txt"});
  EXPECT_EQ(o.command, "write");
  EXPECT_EQ(o.file, "fw.hex");
  EXPECT_EQ(o.portIndex, 1);
  EXPECT_EQ(o.driverCable, true);
  EXPECT_EQ(o.data, false);
  EXPECT_FALSE(o.code.has_value());
  EXPECT_TRUE(o.yes);
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.simState, "/tmp/x.bin");
  EXPECT_TRUE(o.simTime);
  EXPECT_EQ(o.simFaults.badCodeCell, 16u);
  EXPECT_EQ(o.traceFile, "t.txt");

  o = Parse({"--port=/dev/parport7", "--access", "direct"});
  EXPECT_TRUE(o.command.empty()) << "no command: the window";
  EXPECT_EQ(o.portDevice, "/dev/parport7");
  EXPECT_EQ(o.access, LaunchOptions::Access::Direct);
  EXPECT_TRUE(Parse({"erase", "--simulate"}).simState.empty());
  EXPECT_EQ(Parse({"--port", "/dev/parport255"}).portDevice, "/dev/parport255");
  EXPECT_EQ(Parse({"--port", "/dev/parport2"}).portIndex, 2);
  EXPECT_EQ(Parse({"write", "x", "--format", "hex"}).hexForm, true);
  EXPECT_EQ(Parse({"write", "x", "--format=bin"}).hexForm, false);
  EXPECT_FALSE(Parse({"write", "x"}).hexForm.has_value());
}

TEST(CommandLine, FastProgrammingAndTheSimulatedBoard) {
  auto o = Parse({"write", "fw.hex", "--fast", "--crystal", "11.0592", "--simulate",
                  "--sim-crystal=24", "--sim-write-ms", "4.5"});
  EXPECT_EQ(o.fast, true);
  EXPECT_EQ(o.crystalHz, 11'059'200u);
  EXPECT_EQ(o.simBoard.crystalHz, 24'000'000u);
  EXPECT_EQ(o.simBoard.writeCycleNs, 4'500'000);
  o = Parse({"--no-fast", "--crystal=3"});
  EXPECT_EQ(o.fast, false);
  EXPECT_EQ(o.crystalHz, 3'000'000u);
  o = Parse({"--crystal", "24"});
  EXPECT_EQ(o.crystalHz, 24'000'000u);
  EXPECT_FALSE(o.fast.has_value()) << "the record decides";
  EXPECT_EQ(Parse({}).simBoard.crystalHz, 12'000'000u);
  EXPECT_EQ(Parse({}).simBoard.writeCycleNs, 2'500'000);
}

TEST(CommandLine, TheLastOfRepeatedOptionsCountsAndHelpSaysSo) {
  LaunchOptions options;
  std::string error;
  ASSERT_TRUE(
      ParseCommandLine({"--code", "--no-code", "--no-fast", "--fast", "erase"}, options, error))
      << error;
  EXPECT_EQ(options.code, false);
  EXPECT_EQ(options.fast, true);
  EXPECT_NE(UsageText().find("Of an option given more than once (--code ... --no-code included), "
                             "the last one\ncounts."),
            std::string::npos);
}

// --version: the about box's name, the package's version, and the bridge
// firmware a board must run for this Torvane.
TEST(CommandLine, VersionNamesThePackageAndTheBridgeFirmware) {
  const std::string text = VersionText();
  const std::string firmware = std::to_string(bridge::kFirmwareMajor) + "." +
                               std::to_string(bridge::kFirmwareMinor) + "." +
                               std::to_string(bridge::kFirmwarePatch);
  const auto lineBreak = text.find('\n');
  ASSERT_NE(lineBreak, std::string::npos) << text;
  // The package's own number is held against the built package's by the
  // package check.
  const std::string first = text.substr(0, lineBreak);
  const std::string head = "Torvane 1.00a (package ";
  ASSERT_TRUE(first.starts_with(head) && first.ends_with(")")) << text;
  // Three numbers with dots between them.
  const std::string version = first.substr(head.size(), first.size() - head.size() - 1);
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << text;
  EXPECT_TRUE(!version.empty() && std::isdigit(static_cast<unsigned char>(version.front())) &&
              std::isdigit(static_cast<unsigned char>(version.back())) &&
              version.find_first_not_of("0123456789.") == std::string::npos &&
              version.find("..") == std::string::npos)
      << text;
  EXPECT_EQ(text.substr(lineBreak + 1), "Arduino bridge firmware " + firmware);
}

TEST(CommandLine, RefusesWhatItCannotDo) {
  const std::vector<std::vector<std::string>> bad = {
      {"read"},                               // no file
      {"erase", "x.hex"},                     // file where none belongs
      {"program", "x.hex"},                   // unknown command
      {"--port", "lpt4"},                     // unknown port
      {"--access", "usb"},                    // unknown access
      {"--cable"},                            // value missing
      {"--sim-fault", "melt"},                // unknown fault
      {"--sim-time"},                         // needs --simulate
      {"--bogus"},                            // unknown option
      {"--yes=1"},                            // flag with a value
      {"--crystal", "2.9"},                   // below the chip's range
      {"--crystal", "24.5"},                  // above it
      {"--crystal", "12MHz"},                 // not a number
      {"--fast=1"},                           // flag with a value
      {"--sim-crystal", "12"},                // needs --simulate
      {"--sim-chip", "at89s52", "erase"},     // needs --simulate
      {"--bridge", "/dev/ttyACM0", "erase"},  // needs --access bridge
      {"--simulate", "--sim-write-ms", "0"},
      {"--simulate", "--sim-crystal", "0.5"},
      // The bridge has no parallel-port lines to choose.
      {"--access", "bridge", "--cable", "driver", "read", "x.bin"},
      {"--access", "bridge", "--port", "lpt2", "erase"},
      {"--sim-socket", "s", "erase"},           // needs --simulate
      {"--simulate", "--repeat", "read", "x"},  // one chip after another is for write
      // Several boards: each named once, none auto, all alone, on the bridge,
      // and for a command.
      {"--access", "bridge", "--bridge", "/dev/ttyACM0", "--bridge", "auto", "erase"},
      {"--access", "bridge", "--bridge", "all", "--bridge", "/dev/ttyACM0", "erase"},
      {"--access", "bridge", "--bridge", "/dev/ttyACM0", "--bridge=/dev/ttyACM0", "erase"},
      {"--bridge", "/dev/ttyACM0", "--bridge", "/dev/ttyACM1", "erase"},
      {"--access", "bridge", "--bridge", "/dev/ttyACM0", "--bridge", "/dev/ttyACM1"},
      {"--access", "bridge", "--bridge", "all"},
  };
  for (const auto& args : bad) {
    LaunchOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

// Every --bridge is kept, in order; the last is the one board of a run on
// one, and several, or all, make a gang.
TEST(CommandLine, SeveralBridgesMakeAGang) {
  LaunchOptions o = Parse({"--access", "bridge", "--bridge", "/dev/ttyACM0", "--bridge=85735313",
                           "--repeat", "write", "fw.hex"});
  EXPECT_EQ(o.bridges.list, (std::vector<std::string>{"/dev/ttyACM0", "85735313"}));
  EXPECT_EQ(o.bridge, "85735313");
  EXPECT_TRUE(IsGang(o));
  EXPECT_TRUE(o.repeat);
  EXPECT_TRUE(IsGang(Parse({"--access", "bridge", "--bridge", "all", "erase"})));
  EXPECT_FALSE(IsGang(Parse({"--access", "bridge", "--bridge", "auto", "erase"})));
  EXPECT_FALSE(IsGang(Parse({"--access", "bridge", "erase"})));
}

// The window takes every option but those that only make sense for one
// command, which it refuses rather than ignores.
TEST(CommandLine, TheWindowRefusesTheCommandsOwnOptions) {
  for (const char* option : {"--yes", "--format=hex"}) {
    LaunchOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine({option}, options, error)) << option;
    EXPECT_NE(error.find("is for the commands"), std::string::npos) << error;
  }
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(
      ParseCommandLine({"--no-code", "--no-erase", "--no-protect", "--confirm"}, options, error))
      << error;
}

TEST(CommandLine, NumbersAreRangeCheckedAndFormatsKnown) {
  for (const char* port : {"/dev/parport2147483648", "/dev/parport99999999999999999999",
                           "/dev/parport256", "/dev/parport+1", "/dev/parport-1", "/dev/parport"}) {
    LaunchOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine({"--port", port, "erase"}, options, error)) << port;
    EXPECT_NE(error.find("unknown port"), std::string::npos) << error;
  }
  LaunchOptions options;
  std::string error;
  EXPECT_FALSE(ParseCommandLine({"--format", "ihx", "read", "x"}, options, error));
  EXPECT_EQ(error, "unknown format 'ihx' (use hex or bin)");
}

}  // namespace
// Each command the parser takes runs a function of its own, and the
// command line runs no command the parser does not take.
TEST(CommandTable, EveryCommandRowHasARunOfItsOwn) {
  std::set<std::string_view> parsed, run;
  std::set<int (*)(CommandRun&)> functions;
  std::set<int (*)(const LaunchOptions&)> boardFunctions;
  for (const CommandRow& row : CommandTable()) parsed.insert(row.name);
  for (const HeadlessCommand& command : HeadlessCommands()) {
    // A chip's command or the bridge board's, never both and never neither.
    EXPECT_NE(command.run == nullptr, command.runOnBoard == nullptr) << command.name;
    run.insert(command.name);
    if (command.run) functions.insert(command.run);
    if (command.runOnBoard) boardFunctions.insert(command.runOnBoard);
  }
  EXPECT_EQ(parsed, run);
  EXPECT_EQ(functions.size() + boardFunctions.size(), HeadlessCommands().size());
}

// A command that reaches the run without an entry of its own (a row added
// to the command table alone) is refused like any usage error, with the
// usage text, before the chip is touched: never taken for another command.
TEST(CommandTable, AnUnknownCommandIsRefusedWithTheUsageText) {
  testing::TempFolder folder;
  LaunchOptions options;
  options.simulate = true;
  options.simTime = true;
  options.simState = folder / "chip.bin";
  std::string error;
  const auto backend = MakeLinkBackend(options, error);
  ASSERT_TRUE(backend) << error;
  for (const char* command : {"frobnicate", ""}) {
    options.command = command;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunHeadless(options, *backend), kExitUsage) << command;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "torvane: unknown command '" + std::string(command) + "'\n" + UsageText());
  }
  EXPECT_EQ(backend->Chip()->FrameCount(), 0u);
}

// torvane-cli has no window to start, and its --help does not offer one.
TEST(CommandLine, TheHelpOfABuildWithoutAWindowOffersNone) {
  char name[] = "torvane-cli", help[] = "--help";
  char* argv[] = {name, help, nullptr};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunCommandLine(2, argv, nullptr), kExitDone);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("start the window"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("Usage: torvane-cli [OPTIONS] COMMAND [FILE]", 0), 0u) << out;
  EXPECT_NE(UsageText().find("start the window"), std::string::npos);
}

// A state file named on the command line in a folder that does not exist is
// refused, and no folder is made; the default's folders are made.
TEST(CommandLine, ASimulatedChipInAMissingFolderIsRefused) {
  testing::TempFolder folder;
  LaunchOptions options;
  options.simulate = true;
  options.simState = folder / "missing/deeper/chip.bin";
  std::string error;
  EXPECT_EQ(MakeLinkBackend(options, error), nullptr);
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// A chip field in "8252.ini" that names no chip is told, once, and the
// AT89S8252 is used.
TEST(CommandLine, AnUnknownChipInTheRecordIsNoted) {
  for (std::uint8_t index = 0; index < 8; ++index) {
    Settings::Bytes record = Settings::kDefaults;
    record[Settings::ExtensionBits] = static_cast<std::uint8_t>(index << 5);
    const std::string note = UnknownChipNote("8252.ini", record);
    if (index <= 2) {
      EXPECT_EQ(note, "") << int(index);
    } else {
      EXPECT_NE(note.find("8252.ini names chip " + std::to_string(index)), std::string::npos)
          << note;
      EXPECT_NE(note.find("the AT89S8252 is used"), std::string::npos) << note;
    }
  }
}

}  // namespace torvane
