// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/CommandLine.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>

#include "app/CableTable.h"
#include "app/OptionHelp.h"
#include "port/bridge/BridgeBoardPorts.h"
#include "port/bridge/BridgeErrors.h"
#include "port/bridge/OpenBridge.h"

namespace torvane {
namespace {

// The serial number's options come with --serial, which needs its file; the
// log's format comes with the log.
bool ProductionOptionsFit(const LaunchOptions& options, const std::set<std::string_view>& given,
                          std::string& error) {
  const ProductionSetup& production = options.production;
  for (const std::string_view name : {"--serial-start", "--serial-step", "--serial-last",
                                      "--serial-overwrite", "--serial-reuse-failed"}) {
    if (given.count(name) && !production.serial) {
      error = std::string(name) + " needs --serial";
      return false;
    }
  }
  if (given.count("--serial-file") && !production.serial) {
    error = "--serial-file needs --serial";
    return false;
  }
  if (production.serial && production.numbers.path.empty()) {
    error = "--serial needs --serial-file FILE, the file that holds the next number";
    return false;
  }
  if (given.count("--log-format") && !production.logPath) {
    error = "--log-format needs --log";
    return false;
  }
  return true;
}

// The row ARG spells, and whether it is the row's negation.
struct Spelled {
  const OptionRow* row = nullptr;
  bool on = true;
};

Spelled Find(std::span<const OptionRow> table, std::string_view arg) {
  for (const OptionRow& row : table) {
    if (arg == row.name || (!row.alias.empty() && arg == row.alias)) return {&row, true};
    if (!row.negation.empty() && arg == row.negation) return {&row, false};
  }
  return {};
}

const CommandRow* FindCommand(std::string_view word) {
  const auto commands = CommandTable();
  const auto it = std::find_if(commands.begin(), commands.end(),
                               [&](const CommandRow& row) { return row.name == word; });
  return it == commands.end() ? nullptr : &*it;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, LaunchOptions& options,
                      std::string& error) {
  return ParseCommandLineWith(OptionTable(), args, options, error);
}

bool ParseCommandLineWith(std::span<const OptionRow> table, const std::vector<std::string>& args,
                          LaunchOptions& options, std::string& error) {
  std::vector<std::string> words;
  std::set<std::string_view> given;  // the names of the rows given
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    const Spelled spelled = Find(table, arg);
    if (spelled.row == nullptr) {
      if (arg.size() > 1 && arg[0] == '-') {
        error = "unknown option " + arg;
        return false;
      }
      words.push_back(arg);
      continue;
    }
    OptionArg optionArg{.on = spelled.on};
    switch (spelled.row->value) {
      case OptionValue::None:
        if (hasValue) {
          error = arg + " takes no value";
          return false;
        }
        break;
      case OptionValue::Optional:
        if (hasValue) optionArg.value = value;
        break;
      case OptionValue::Required:
        // "--opt value" or "--opt=value".
        if (!hasValue) {
          if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
          }
          value = args[++i];
        }
        optionArg.value = value;
        break;
    }
    given.insert(spelled.row->name);
    if (!spelled.row->set(optionArg, options, error)) return false;
  }
  if (options.help || options.version) return true;
  if ((options.simTime || given.count("--sim-fault")) && !options.simulate) {
    error = "--sim-time and --sim-fault need --simulate";
    return false;
  }
  if (given.count("--sim-socket") && !options.simulate) {
    error = "--sim-socket needs --simulate";
    return false;
  }
  if ((given.count("--sim-crystal") || given.count("--sim-write-ms")) && !options.simulate) {
    error = "--sim-crystal and --sim-write-ms need --simulate";
    return false;
  }
  if (given.count("--sim-chip") && !options.simulate) {
    error = "--sim-chip needs --simulate";
    return false;
  }
  if (!ProductionOptionsFit(options, given, error)) return false;
  // A command for the bridge board takes --bridge as it is and no cable.
  const CommandRow* early = words.empty() ? nullptr : FindCommand(words[0]);
  if (early && early->onBridgeBoard) {
    for (const char* cableOption : {"--access", "--cable", "--port", "--gpio"}) {
      if (!given.count(cableOption)) continue;
      error = std::string(early->name) + " works on the Arduino bridge at --bridge; it does not " +
              "take " + cableOption;
      return false;
    }
  }
  // A cable's own option comes with that cable and no other.
  for (const CableRow& cable : CableTable()) {
    if (early && early->onBridgeBoard) break;
    if (cable.needs.empty()) continue;
    const bool chosen = options.access == cable.access;
    const bool optionGiven = given.count(cable.needs) != 0;
    if (chosen == optionGiven || (chosen && cable.runsWithoutIt)) continue;
    const std::string name(cable.name), needs(cable.needs);
    if (!chosen) {
      error = needs + " needs --access " + name;
    } else {
      const Spelled option = Find(table, cable.needs);
      error = "--access " + name + " needs " + needs +
              (option.row ? " " + std::string(option.row->syntax) : "");
    }
    return false;
  }
  // A cable that runs its own frames has no LPT lines to choose.
  if (CableFor(options.access).openOwn && (given.count("--cable") || given.count("--port"))) {
    error = std::string(given.count("--cable") ? "--cable" : "--port") +
            " is for the parallel-port cable; --access " +
            std::string(CableFor(options.access).name) + " does not take it";
    return false;
  }
  if (const std::string problem = GangProblem(options); !problem.empty()) {
    error = problem;
    return false;
  }
  if (words.empty()) {
    if (IsGang(options)) {
      error =
          "several boards (--bridge given more than once, or all) are for the commands; the "
          "window drives one";
      return false;
    }
    // The window acts on every option it is given, or refuses it.
    for (const OptionRow& row : table) {
      if (row.frontEnds == FrontEnds::CommandLine && given.count(row.name)) {
        error = std::string(row.name) +
                " is for the commands (read, write, verify, erase, protect); the window does "
                "not take it";
        return false;
      }
    }
    return true;
  }
  const CommandRow* command = FindCommand(words[0]);
  if (command == nullptr) {
    error = "unknown command '" + words[0] + "'";
    return false;
  }
  options.command = words[0];
  const std::size_t wanted = command->takesFile ? 2 : 1;
  if (words.size() != wanted) {
    error = command->takesFile ? options.command + " needs exactly one FILE"
                               : options.command + " takes no FILE";
    return false;
  }
  if (wanted == 2) options.file = words[1];
  if (options.repeat && options.command != "write") {
    error = "--repeat is for write";
    return false;
  }
  if (options.production.Wanted() && options.command != "write") {
    error = "--serial and --log go with the write command";
    return false;
  }
  options.production.imageName = options.file;
  return true;
}

bool IsGang(const LaunchOptions& options) {
  return options.bridges.list.size() > 1 ||
         (options.bridges.list.size() == 1 && options.bridges.list.front() == kBridgeAll);
}

std::string GangProblem(const LaunchOptions& options) {
  if (!IsGang(options)) return "";
  if (options.access != LaunchOptions::Access::Bridge)
    return "several boards (--bridge given more than once, or all) need --access bridge";
  if (options.bridges.list.size() > 1) {
    for (const std::string& board : options.bridges.list)
      if (board == kBridgeAuto || board == kBridgeAll)
        return "--bridge " + board +
               " names no one board: give each board's port or USB serial number, or all alone";
    for (std::size_t i = 0; i < options.bridges.list.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (options.bridges.list[i] == options.bridges.list[j])
          return "--bridge " + options.bridges.list[i] + " is given twice";
  }
  return "";
}

std::string UsageText(bool window) {
  const std::string usage =
      window ? "Usage: torvane [OPTIONS]               start the window\n"
               "       torvane [OPTIONS] COMMAND [FILE]  run one command without a window\n"
             : "Usage: torvane-cli [OPTIONS] COMMAND [FILE]  run one command (this build has no "
               "window)\n";
  return usage + R"(
Commands:
)" + CommandHelp(CommandTable()) +
         R"(
Options (defaults come from 8252.ini in the current folder, never written here):
)" + OptionHelp(OptionTable()) +
         R"(
Of an option given more than once (--code ... --no-code included), the last one
counts. Only --bridge given more than once names a board each time.

Exit codes: 0 done, 1 the chip failed (or its simulated state could not be
saved), 2 usage, port or file error (a trace cut short included), 128 + the
signal number when SIGINT, SIGTERM or SIGHUP stopped the command. On several
boards: 0 when every chip is done, 1 when any failed, 2 when any board had a
usage, port or file error. With --repeat, Ctrl+C ends the run after the chip
under way; the code is then 0 when every chip was done, 1 otherwise.
)";
}

// The about box's name first, then what a bug report needs: the package's
// version and the bridge firmware's that this build carries (the one a
// board must run).
std::string VersionText() {
  return "Torvane 1.00a (package " TORVANE_PACKAGE_VERSION ")\nArduino bridge firmware " +
         OwnFirmwareVersion();
}

}  // namespace torvane
