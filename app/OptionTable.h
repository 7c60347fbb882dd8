// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/LaunchOptions.h"

namespace torvane {

// The one list of the command-line options and commands. The parser
// dispatches from it, --help is written from it, and the tests hold the bash
// completion and the manual page against it; a new option is one row here.

enum class OptionValue {
  None,      // a switch: "--yes"
  Required,  // "--port lpt2" or "--port=lpt2"
  Optional,  // only after '=': "--simulate" or "--simulate=FILE"
};

// Which front ends act on an option. Both parse every option.
enum class FrontEnds { Both, CommandLine };

// What the bash completion offers for the value.
enum class Completion {
  Nothing,    // a number, or no value at all
  Words,      // OptionRow::words
  Files,      // file names
  GpioChips,  // the names of the GPIO chips present, each with ':'
};

// What the parser hands a setter: whether the option or its negation was
// given, and the value if there is one.
struct OptionArg {
  bool on = true;
  std::optional<std::string> value = {};
};

// Stores an option into the launch options; false with a message that says
// what to give instead.
using OptionSetter = bool (*)(const OptionArg& arg, LaunchOptions& options, std::string& error);

struct OptionRow {
  std::string_view name = {};      // "--code"
  std::string_view negation = {};  // "--no-code": the setter gets on = false
  std::string_view alias = {};     // "-h": a short spelling that --help leaves out
  OptionValue value = OptionValue::None;
  std::string_view syntax = {};  // the value as --help names it: "MHZ"
  // Lines for --help, from the same column. Beside the tag unless the text
  // starts with a line break; rows without a text share one line.
  std::string_view help = {};
  FrontEnds frontEnds = FrontEnds::Both;
  Completion completion = Completion::Nothing;
  std::string_view words = {};  // for Completion::Words; a word with '*' is a file pattern
  OptionSetter set = nullptr;
};

struct CommandRow {
  std::string_view name = {};
  bool takesFile = false;
  std::string_view help = {};  // lines for --help
  // Works on the Arduino bridge board itself (--bridge without --access).
  bool onBridgeBoard = false;
};

std::span<const OptionRow> OptionTable();
std::span<const CommandRow> CommandTable();

}  // namespace torvane
