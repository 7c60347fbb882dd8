// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/CableTable.h"
#include "app/CommandLine.h"
#include "app/OptionHelp.h"
#include "app/OptionTable.h"

namespace torvane {
namespace {

TEST(OptionTable, EachSpellingBelongsToOneRowAndEveryRowHasASetter) {
  std::set<std::string_view> spellings;
  for (const OptionRow& row : OptionTable()) {
    EXPECT_NE(row.set, nullptr) << row.name;
    EXPECT_EQ(row.completion == Completion::Words, !row.words.empty()) << row.name;
    EXPECT_EQ(row.value == OptionValue::None, row.syntax.empty()) << row.name;
    for (std::string_view spelling : {row.name, row.negation, row.alias})
      if (!spelling.empty()) {
        EXPECT_TRUE(spellings.insert(spelling).second) << spelling;
      }
  }
}

// The last of an option and its negation wins, in either order.
TEST(OptionTable, TheLastOfAnOnOffPairWins) {
  struct Pair {
    const char* on;
    const char* off;
    std::optional<bool> LaunchOptions::*field;
  };
  const Pair pairs[] = {
      {"--code", "--no-code", &LaunchOptions::code},
      {"--data", "--no-data", &LaunchOptions::data},
      {"--erase", "--no-erase", &LaunchOptions::erase},
      {"--protect", "--no-protect", &LaunchOptions::protect},
      {"--fast", "--no-fast", &LaunchOptions::fast},
      {"--full-chip", "--no-full-chip", &LaunchOptions::fullChip},
  };
  for (const Pair& p : pairs) {
    for (const bool onLast : {false, true}) {
      LaunchOptions options;
      std::string error;
      const std::vector<std::string> args =
          onLast ? std::vector<std::string>{p.off, p.on, p.off, p.on}
                 : std::vector<std::string>{p.on, p.off, p.on, p.off};
      ASSERT_TRUE(ParseCommandLine(args, options, error)) << error;
      EXPECT_EQ(options.*p.field, onLast) << args.back();
    }
  }
}

// --chip auto and a named chip: the last one given wins, in either order.
TEST(OptionTable, TheLastChipGivenWins) {
  struct Case {
    std::vector<std::string> args;
    std::optional<ChipId> chip;
    bool chipAuto;
  };
  const Case cases[] = {
      {{"--chip", "auto", "--chip", "at89s51"}, ChipId::At89s51, false},
      {{"--chip", "at89s51", "--chip", "auto"}, std::nullopt, true},
      {{"--chip", "auto", "--chip", "at89s8252"}, ChipId::At89s8252, false},
      {{"--chip", "at89s52", "--chip", "at89s51"}, ChipId::At89s51, false},
  };
  for (const Case& c : cases) {
    LaunchOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, options, error)) << error;
    EXPECT_EQ(options.chip, c.chip) << c.args[1] << " then " << c.args[3];
    EXPECT_EQ(options.chipAuto, c.chipAuto) << c.args[1] << " then " << c.args[3];
  }
}

// A row added to the table is parsed, with its value and its negation, and
// listed by --help; nothing else needs to learn of it.
TEST(OptionTable, ARowAloneMakesAnOption) {
  std::vector<OptionRow> table(OptionTable().begin(), OptionTable().end());
  table.push_back({.name = "--frobnicate",
                   .negation = "--no-frobnicate",
                   .value = OptionValue::Required,
                   .syntax = "MODE",
                   .help = "\nfrobnicate the chip in MODE\n(twice as fast)",
                   .set = [](const OptionArg& a, LaunchOptions& o, std::string& error) {
                     if (*a.value == "bad") {
                       error = "--frobnicate bad: give a good mode";
                       return false;
                     }
                     o.traceFile = (a.on ? "on " : "off ") + *a.value;
                     return true;
                   }});
  LaunchOptions options;
  std::string error;
  ASSERT_TRUE(ParseCommandLineWith(table, {"--frobnicate", "gently", "erase"}, options, error))
      << error;
  EXPECT_EQ(options.traceFile, "on gently");
  EXPECT_EQ(options.command, "erase");
  ASSERT_TRUE(ParseCommandLineWith(table, {"--no-frobnicate=loud"}, options, error)) << error;
  EXPECT_EQ(options.traceFile, "off loud");
  EXPECT_FALSE(ParseCommandLineWith(table, {"--frobnicate=bad"}, options, error));
  EXPECT_EQ(error, "--frobnicate bad: give a good mode");
  EXPECT_FALSE(ParseCommandLineWith(table, {"--frobnicate"}, options, error));
  EXPECT_EQ(error, "--frobnicate needs a value");
  EXPECT_FALSE(ParseCommandLine({"--frobnicate", "gently"}, options, error));
  EXPECT_EQ(error, "unknown option --frobnicate");

  const std::string help = OptionHelp(table);
  EXPECT_NE(help.find("\n  --frobnicate, --no-frobnicate MODE\n"
                      "                           frobnicate the chip in MODE\n"
                      "                           (twice as fast)\n"),
            std::string::npos)
      << help;
  EXPECT_EQ(OptionHelp(OptionTable()).find("frobnicate"), std::string::npos);
}

// --access offers the cable table's rows, each under its own name, and a
// cable's own option is taken with that cable only.
TEST(CableTable, EveryRowIsAnAccessValueWithItsOwnOption) {
  std::set<LaunchOptions::Access> accesses;
  for (const CableRow& cable : CableTable()) {
    const std::string name(cable.name);
    EXPECT_TRUE(accesses.insert(cable.access).second) << name;
    EXPECT_EQ(&CableFor(cable.access), &cable) << name;
    EXPECT_NE(cable.openPort, nullptr) << name;
    LaunchOptions options;
    std::string error;
    std::vector<std::string> args = {"--access", name};
    if (!cable.needs.empty() && !cable.runsWithoutIt) {
      EXPECT_FALSE(ParseCommandLine(args, options, error)) << name;
      EXPECT_EQ(error.rfind("--access " + name + " needs " + std::string(cable.needs), 0), 0u)
          << error;
      args.push_back(std::string(cable.needs) + "=gpiochip0:10,11,25,9");
      options = {};
    }
    EXPECT_TRUE(ParseCommandLine(args, options, error)) << name << ": " << error;
    EXPECT_EQ(options.access, cable.access) << name;
  }
  const OptionRow* access = nullptr;
  for (const OptionRow& row : OptionTable())
    if (row.name == "--access") access = &row;
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->syntax, "ppdev|direct|gpio|bridge");
  EXPECT_EQ(access->words, "ppdev direct gpio bridge");
  EXPECT_EQ(CableTable().front().access, LaunchOptions{}.access) << "the first row is the default";
  LaunchOptions options;
  std::string error;
  EXPECT_FALSE(ParseCommandLine({"--access", "usb"}, options, error));
  EXPECT_EQ(error, "unknown access 'usb' (use ppdev, direct, gpio or bridge)");
  // A cable's own option without its cable is refused, never ignored.
  struct Alone {
    std::vector<std::string> args;
    const char* error;
  };
  const Alone alone[] = {
      {{"--gpio", "gpiochip0:10,11,25,9"}, "--gpio needs --access gpio"},
      {{"--bridge", "/dev/ttyACM0"}, "--bridge needs --access bridge"},
      {{"--access", "ppdev", "--bridge", "auto", "erase"}, "--bridge needs --access bridge"},
      {{"--access", "gpio", "--gpio", "gpiochip0:10,11,25,9", "--bridge", "auto"},
       "--bridge needs --access bridge"},
  };
  for (const Alone& c : alone) {
    options = {};
    EXPECT_FALSE(ParseCommandLine(c.args, options, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// install-bridge works on the bridge board itself: --bridge alone names it,
// and a cable's options have nothing to do with it.
TEST(CableTable, TheBridgeInstallTakesBridgeAloneAndNoCable) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // empty: parsed
    std::string bridge = "auto";
  };
  const Case cases[] = {
      {{"install-bridge"}, ""},
      {{"--bridge", "/dev/ttyACM0", "install-bridge"}, "", "/dev/ttyACM0"},
      {{"--bridge=85735313", "install-bridge"}, "", "85735313"},
      {{"--access", "bridge", "install-bridge"},
       "install-bridge works on the Arduino bridge at --bridge; it does not take --access"},
      {{"--port", "lpt2", "install-bridge"},
       "install-bridge works on the Arduino bridge at --bridge; it does not take --port"},
      {{"install-bridge", "torvane.hex"}, "install-bridge takes no FILE"},
  };
  for (const Case& c : cases) {
    LaunchOptions options;
    std::string error;
    const bool parsed = ParseCommandLine(c.args, options, error);
    EXPECT_EQ(parsed, *c.error == 0) << c.args.back() << ": " << error;
    EXPECT_EQ(error, c.error);
    if (parsed) {
      EXPECT_EQ(options.command, "install-bridge");
      EXPECT_EQ(options.bridge, c.bridge);
    }
  }
}

}  // namespace
}  // namespace torvane
