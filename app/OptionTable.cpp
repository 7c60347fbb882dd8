// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/OptionTable.h"

#include <array>
#include <cstdint>

#include "app/CableTable.h"
#include "app/OptionValues.h"
#include "app/production/SerialPlace.h"
#include "chip/BitTimings.h"
#include "core/BuiltText.h"
#include "core/ChipModel.h"

namespace torvane {
namespace {

using Arg = OptionArg;
using Options = LaunchOptions;

// The size texts of --help, one chip a line, from the chip table.
constexpr FixedText MemorySizesText(std::string_view title, bool code) {
  FixedText text(title);
  for (const ChipModel& chip : ChipModels()) {
    const std::size_t whole = code ? chip.codeSize : chip.dataSize;
    text += "\n" + FixedText(chip.part) + " ";
    if (whole == 0) {
      text += "none";
      continue;
    }
    if (chip.limitedLayout) {
      const std::size_t limited =
          code ? chip.limitedLayout->codeSize : chip.limitedLayout->dataSize;
      text += DecimalText(limited) + ", " + DecimalText(whole) + " with --full-chip";
    } else {
      text += DecimalText(whole);
    }
  }
  return text;
}
constexpr FixedText WholeChipText() {
  FixedText text = "\nthe whole chip, not the 2 KB layout:";
  for (const ChipModel& chip : ChipModels())
    if (chip.limitedLayout)
      text += "\n" + FixedText(chip.part) + " " + DecimalText(chip.codeSize) + " code bytes, " +
              DecimalText(chip.dataSize) + " data bytes";
  return text;
}
constexpr std::string_view kCodeHelp =
    BuiltText<[] { return MemorySizesText("include the code flash (bytes):", true); }>::kView;
constexpr std::string_view kDataHelp =
    BuiltText<[] { return MemorySizesText("include the data EEPROM (bytes):", false); }>::kView;
constexpr std::string_view kWholeChipHelp = BuiltText<WholeChipText>::kView;
constexpr std::string_view kChipSyntax =
    BuiltText<[] { return ChipOptionList("|", "|") + "|auto"; }>::kView;
constexpr std::string_view kChipWords =
    BuiltText<[] { return ChipOptionList(" ", " ") + " auto"; }>::kView;
constexpr std::string_view kSimChipWords =
    BuiltText<[] { return ChipOptionList(" ", " "); }>::kView;
constexpr std::string_view kSimChipHelp = BuiltText<[] {
  FixedText text = "with --simulate: the chip in the socket, ";
  text += FixedText(ChipModels().front().option) + "\n(default)";
  for (std::size_t i = 1; i < ChipModels().size(); ++i)
    text += FixedText(i + 1 == ChipModels().size() ? " or " : ", ") + ChipModels()[i].option;
  return text;
}>::kView;

// The rows in the order --help lists them.
constexpr std::array kOptions = {
    OptionRow{.name = "--port",
              .value = OptionValue::Required,
              .syntax = "lpt1|lpt2|lpt3|/dev/parportN",
              .help = "the parallel port (ppdev: /dev/parport0..2)",
              .completion = Completion::Words,
              .words = "lpt1 lpt2 lpt3 /dev/parport[0-9]*",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (ParsePort(*a.value, o)) return true;
                    error = "unknown port '" + *a.value +
                            "' (use lpt1, lpt2, lpt3 or /dev/parportN, N 0 to 255)";
                    return false;
                  }},
    OptionRow{.name = "--access",
              .value = OptionValue::Required,
              .syntax = kCableSyntax.View(),
              .help = kCableHelp,
              .completion = Completion::Words,
              .words = kCableWords.View(),
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (const CableRow* cable = CableNamed(*a.value)) {
                      o.access = cable->access;
                      return true;
                    }
                    error = "unknown access '" + *a.value + "' (use " + CableNamesInWords() + ")";
                    return false;
                  }},
    OptionRow{.name = "--bridge",
              .value = OptionValue::Required,
              .syntax = "PORT",
              .help = "\nthe Arduino bridge's serial port (/dev/ttyACM0), its\n"
                      "USB serial number, or auto (default: the one board\n"
                      "that answers); given several times, or all (every\n"
                      "bridge board found), a command runs on each board at once",
              .completion = Completion::Words,
              .words = "auto all /dev/ttyACM[0-9]* /dev/ttyUSB[0-9]*",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (a.value->empty()) {
                      error = "--bridge needs a port, a serial number, auto or all";
                      return false;
                    }
                    o.bridge = *a.value;
                    o.bridges.list.push_back(*a.value);
                    return true;
                  }},
    OptionRow{.name = "--gpio",
              .value = OptionValue::Required,
              .syntax = "CHIP:MOSI,SCK,RST,MISO",
              .help = "\nthe GPIO chip and the cable's line offsets,\ne.g. gpiochip0:10,11,25,9",
              .completion = Completion::GpioChips,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    GpioLines lines;
                    std::string why;
                    if (!ParseGpioLines(*a.value, lines, why)) {
                      error = "--gpio " + *a.value + ": " + why;
                      return false;
                    }
                    o.gpio = lines;
                    return true;
                  }},
    OptionRow{.name = "--cable",
              .value = OptionValue::Required,
              .syntax = "driver|wire",
              .help = "the cable variant",
              .completion = Completion::Words,
              .words = "driver wire",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (*a.value == "driver")
                      o.driverCable = true;
                    else if (*a.value == "wire")
                      o.driverCable = false;
                    else {
                      error = "unknown cable '" + *a.value + "' (use driver or wire)";
                      return false;
                    }
                    return true;
                  }},
    OptionRow{.name = "--code",
              .negation = "--no-code",
              .help = kCodeHelp,
              .frontEnds = FrontEnds::Both,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.code = a.on;
                    return true;
                  }},
    OptionRow{.name = "--data",
              .negation = "--no-data",
              .help = kDataHelp,
              .frontEnds = FrontEnds::Both,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.data = a.on;
                    return true;
                  }},
    OptionRow{.name = "--full-chip",
              .negation = "--no-full-chip",
              .help = kWholeChipHelp,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.fullChip = a.on;
                    return true;
                  }},
    OptionRow{.name = "--chip",
              .value = OptionValue::Required,
              .syntax = kChipSyntax,
              .help = "\nthe chip to program (default from 8252.ini, else\n"
                      "at89s8252); auto reads the signature of an AT89S51/52",
              .completion = Completion::Words,
              .words = kChipWords,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (*a.value == "auto") {
                      o.chipAuto = true;
                      o.chip.reset();
                      return true;
                    }
                    if (const ChipModel* chip = ChipModelNamed(*a.value)) {
                      o.chip = chip->id;
                      o.chipAuto = false;
                      return true;
                    }
                    error = "unknown chip '" + *a.value + "' (use " +
                            ChipOptionList(", ", ", ").Str() + " or auto)";
                    return false;
                  }},
    OptionRow{.name = "--erase",
              .negation = "--no-erase",
              .help = "erase the chip before writing code",
              .frontEnds = FrontEnds::Both,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.erase = a.on;
                    return true;
                  }},
    OptionRow{.name = "--protect",
              .negation = "--no-protect",
              .help = "set the lock bits after writing",
              .frontEnds = FrontEnds::Both,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.protect = a.on;
                    return true;
                  }},
    OptionRow{.name = "--confirm",
              .help = "ask before writing or erasing (on a terminal)",
              .frontEnds = FrontEnds::Both,
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.confirm = true;
                    return true;
                  }},
    OptionRow{.name = "--yes",
              .help = "write or erase without asking",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.yes = true;
                    return true;
                  }},
    OptionRow{.name = "--fast",
              .negation = "--no-fast",
              .help = "fast programming: the chip's own limits instead of\n"
                      "fixed waits (default from 8252.ini, else off)",
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.fast = a.on;
                    return true;
                  }},
    OptionRow{.name = "--crystal",
              .value = OptionValue::Required,
              .syntax = "MHZ",
              .help = "the target's crystal for fast programming, 3 to 24\n"
                      "(default from 8252.ini, else 3)",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    std::uint32_t hz = 0;
                    if (!ParseMegahertz(*a.value, kMinCrystalHz / 1'000'000,
                                        kMaxCrystalHz / 1'000'000, hz)) {
                      error = "--crystal " + *a.value +
                              ": give the target's crystal in MHz, from 3 to 24";
                      return false;
                    }
                    o.crystalHz = hz;
                    return true;
                  }},
    OptionRow{.name = "--simulate",
              .value = OptionValue::Optional,
              .syntax = "STATE",
              .help = "use a simulated chip kept in STATE\n"
                      "(default: ~/.local/state/torvane/chip.bin)",
              .completion = Completion::Files,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.simulate = true;
                    if (a.value) o.simState = *a.value;
                    return true;
                  }},
    OptionRow{.name = "--sim-time",
              .help = "with --simulate: virtual time, a job ends at once",
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.simTime = true;
                    return true;
                  }},
    OptionRow{.name = "--sim-fault",
              .value = OptionValue::Required,
              .syntax = "KIND",
              .help = "with --simulate: no-chip-high, no-chip-low,\n"
                      "late-enable:K, bad-cell:code:ADDR, bad-cell:data:ADDR,\n"
                      "inverted, vanish:N, port-missing, port-forbidden, port-busy,\n"
                      "port-lost:N, slow-write:ADDR:MS, page-read-low-byte",
              .completion = Completion::Words,
              .words = "no-chip-high no-chip-low inverted port-missing port-forbidden port-busy "
                       "late-enable: vanish: bad-cell:code: bad-cell:data: port-lost: slow-write: "
                       "page-read-low-byte",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    std::string why;
                    if (ParseSimFault(*a.value, o.simFaults, why)) return true;
                    error = "--sim-fault " + *a.value + ": " + why;
                    return false;
                  }},
    OptionRow{.name = "--sim-socket",
              .value = OptionValue::Required,
              .syntax = "FILE",
              .help = "with --simulate: the socket, worked through FILE:\n"
                      "the name of the chip in it, or out; a new name\n"
                      "takes the chip out and puts a blank one in",
              .completion = Completion::Files,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.simSocket = *a.value;
                    return true;
                  }},
    OptionRow{.name = "--sim-crystal",
              .value = OptionValue::Required,
              .syntax = "MHZ",
              .help = "with --simulate: the board's crystal (default 12)",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (ParseMegahertz(*a.value, 1, 100, o.simBoard.crystalHz)) return true;
                    error = "--sim-crystal " + *a.value +
                            ": give the simulated board's crystal in MHz, from 1 to 100";
                    return false;
                  }},
    OptionRow{.name = "--sim-write-ms",
              .value = OptionValue::Required,
              .syntax = "MS",
              .help = "with --simulate: the chip's write cycle (default 2.5)",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    double ms = 0;
                    if (!ParseDecimal(*a.value, ms) || !(ms > 0) || ms > 1000) {
                      error =
                          "--sim-write-ms " + *a.value +
                          ": give the simulated chip's write cycle in milliseconds, above 0 and "
                          "at most 1000";
                      return false;
                    }
                    o.simBoard.writeCycleNs = static_cast<std::int64_t>(ms * 1e6 + 0.5);
                    o.simBoard.writeCycleChosen = true;
                    return true;
                  }},
    OptionRow{.name = "--sim-chip",
              .value = OptionValue::Required,
              .syntax = "CHIP",
              .help = kSimChipHelp,
              .completion = Completion::Words,
              .words = kSimChipWords,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (const ChipModel* chip = ChipModelNamed(*a.value)) {
                      o.simChip = chip->id;
                      return true;
                    }
                    error =
                        "--sim-chip " + *a.value + ": use " + ChipOptionList(", ", " or ").Str();
                    return false;
                  }},
    OptionRow{.name = "--repeat",
              .help = "write: one chip after another, each put in when the\n"
                      "last is taken out, until Ctrl+C",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.repeat = true;
                    return true;
                  }},
    OptionRow{.name = "--format",
              .value = OptionValue::Required,
              .syntax = "hex|bin",
              .help = "read or write FILE as Intel HEX or binary, whatever its name",
              .frontEnds = FrontEnds::CommandLine,
              .completion = Completion::Words,
              .words = "hex bin",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (*a.value == "hex")
                      o.hexForm = true;
                    else if (*a.value == "bin")
                      o.hexForm = false;
                    else {
                      error = "unknown format '" + *a.value + "' (use hex or bin)";
                      return false;
                    }
                    return true;
                  }},
    OptionRow{.name = "--serial",
              .value = OptionValue::Required,
              .syntax = "ADDR[:LEN[:FORMAT]]",
              .help = "\nwrite: a number of its own in each chip, at ADDR in\n"
                      "the code flash (data:ADDR in the EEPROM), LEN 1 to 8\n"
                      "bytes (default 4), FORMAT le (default), be, bcd or\n"
                      "ascii; the place must be 0xFF in the image",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    SerialPlace place;
                    std::string why;
                    if (!ParseSerialPlace(*a.value, place, why)) {
                      error = "--serial " + *a.value + ": " + why;
                      return false;
                    }
                    o.production.serial = place;
                    return true;
                  }},
    OptionRow{.name = "--serial-file",
              .value = OptionValue::Required,
              .syntax = "FILE",
              .help = "the file that holds the next number, shared by every\n"
                      "board and process",
              .frontEnds = FrontEnds::CommandLine,
              .completion = Completion::Files,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.production.numbers.path = *a.value;
                    return true;
                  }},
    OptionRow{.name = "--serial-start",
              .value = OptionValue::Required,
              .syntax = "N",
              .help = "the first number, when the serial file is missing",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    std::uint64_t n = 0;
                    if (!ParseWholeNumber(*a.value, n)) {
                      error = "--serial-start " + *a.value + ": give a whole number";
                      return false;
                    }
                    o.production.numbers.start = n;
                    return true;
                  }},
    OptionRow{.name = "--serial-step",
              .value = OptionValue::Required,
              .syntax = "N",
              .help = "from one chip's number to the next (default 1)",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    std::uint64_t n = 0;
                    if (!ParseWholeNumber(*a.value, n) || n == 0) {
                      error = "--serial-step " + *a.value + ": give a whole number from 1";
                      return false;
                    }
                    o.production.numbers.step = n;
                    return true;
                  }},
    OptionRow{.name = "--serial-last",
              .value = OptionValue::Required,
              .syntax = "N",
              .help = "the last number to write; no chip gets one past it",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    std::uint64_t n = 0;
                    if (!ParseWholeNumber(*a.value, n)) {
                      error = "--serial-last " + *a.value + ": give a whole number";
                      return false;
                    }
                    o.production.numbers.last = n;
                    return true;
                  }},
    OptionRow{.name = "--serial-overwrite",
              .help = "let the number replace data the image holds there",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.production.overwrite = true;
                    return true;
                  }},
    OptionRow{.name = "--serial-reuse-failed",
              .help = "give a failed chip's number to the next chip",
              .frontEnds = FrontEnds::CommandLine,
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.production.numbers.reuseFailed = true;
                    return true;
                  }},
    OptionRow{.name = "--log",
              .value = OptionValue::Required,
              .syntax = "FILE",
              .help = "write: append a line per chip to FILE, synced at once",
              .frontEnds = FrontEnds::CommandLine,
              .completion = Completion::Files,
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (a.value->empty()) {
                      error = "--log needs a file name";
                      return false;
                    }
                    o.production.logPath = *a.value;
                    return true;
                  }},
    OptionRow{.name = "--log-format",
              .value = OptionValue::Required,
              .syntax = "jsonl|csv",
              .help = "the log as JSON Lines (default) or CSV with a header row",
              .frontEnds = FrontEnds::CommandLine,
              .completion = Completion::Words,
              .words = "jsonl csv",
              .set =
                  [](const Arg& a, Options& o, std::string& error) {
                    if (*a.value == "jsonl")
                      o.production.logFormat = LogFormat::JsonLines;
                    else if (*a.value == "csv")
                      o.production.logFormat = LogFormat::Csv;
                    else {
                      error = "unknown log format '" + *a.value + "' (use jsonl or csv)";
                      return false;
                    }
                    return true;
                  }},
    OptionRow{.name = "--trace",
              .value = OptionValue::Required,
              .syntax = "FILE",
              .help = "log every port access: \"<us> <W|R> <port> <value>\"\n"
                      "(a terminal, pipe or FIFO is written as it goes)",
              .completion = Completion::Files,
              .set =
                  [](const Arg& a, Options& o, std::string&) {
                    o.traceFile = *a.value;
                    return true;
                  }},
    OptionRow{.name = "--help",
              .alias = "-h",
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.help = true;
                    return true;
                  }},
    OptionRow{.name = "--version",
              .set =
                  [](const Arg&, Options& o, std::string&) {
                    o.version = true;
                    return true;
                  }},
};

constexpr std::array kCommands = {
    CommandRow{.name = "read",
               .takesFile = true,
               .help = "read the chip into FILE (Intel HEX when the name holds \".hex\"\n"
                       "or ends in \".ihx\" or \".ihex\", else a binary image)"},
    CommandRow{.name = "write",
               .takesFile = true,
               .help = "write FILE into the chip, checking every byte"},
    CommandRow{.name = "verify",
               .takesFile = true,
               .help = "compare the chip with FILE; exit 1 on any difference"},
    CommandRow{.name = "erase", .help = "erase the whole chip"},
    CommandRow{.name = "protect", .help = "set the three lock bits"},
    CommandRow{.name = "install-bridge",
               .help = "\nput this Torvane's bridge firmware on the Arduino at\n"
                       "--bridge, through the board's own bootloader",
               .onBridgeBoard = true},
};

}  // namespace

std::span<const OptionRow> OptionTable() {
  return kOptions;
}

std::span<const CommandRow> CommandTable() {
  return kCommands;
}

}  // namespace torvane
