#include "app/CommandLine.h"

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>

#include "link/FastTiming.h"

namespace torvane {
namespace {

bool IsCommand(const std::string& word) {
  return word == "read" || word == "write" || word == "verify" || word == "erase" ||
         word == "protect";
}

bool NeedsFile(const std::string& command) {
  return command == "read" || command == "write" || command == "verify";
}

bool ParsePort(const std::string& value, LaunchOptions& options) {
  static const std::map<std::string, int> kNames = {{"lpt1", 0}, {"lpt2", 1}, {"lpt3", 2},
                                                    {"LPT1", 0}, {"LPT2", 1}, {"LPT3", 2}};
  if (auto it = kNames.find(value); it != kNames.end()) {
    options.portIndex = it->second;
    return true;
  }
  const std::string prefix = "/dev/parport";
  if (value.rfind(prefix, 0) != 0) return false;
  // The kernel numbers its ports from 0; 255 is far beyond any machine.
  constexpr unsigned kHighestPort = 255;
  unsigned n = 0;
  const char* first = value.data() + prefix.size();
  const char* last = value.data() + value.size();
  const auto [end, err] = std::from_chars(first, last, n);
  if (first == last || *first == '+' || err != std::errc() || end != last || n > kHighestPort)
    return false;
  options.portDevice = value;
  // parport0..2 are LPT 1..3; the address then matches in traces too.
  if (n <= 2) options.portIndex = static_cast<int>(n);
  return true;
}

// A decimal number with an optional fraction ("12", "11.0592").
bool ParseDecimal(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// MHz from low to high, in Hz.
bool ParseMegahertz(const std::string& text, double low, double high, std::uint32_t& hz) {
  double mhz = 0;
  if (!ParseDecimal(text, mhz) || mhz < low || mhz > high) return false;
  hz = static_cast<std::uint32_t>(mhz * 1e6 + 0.5);
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, LaunchOptions& options,
                      std::string& error) {
  const std::map<std::string, std::function<void()>> flags = {
      {"--code", [&] { options.code = true; }},
      {"--no-code", [&] { options.code = false; }},
      {"--data", [&] { options.data = true; }},
      {"--no-data", [&] { options.data = false; }},
      {"--erase", [&] { options.erase = true; }},
      {"--no-erase", [&] { options.erase = false; }},
      {"--protect", [&] { options.protect = true; }},
      {"--no-protect", [&] { options.protect = false; }},
      {"--confirm", [&] { options.confirm = true; }},
      {"--fast", [&] { options.fast = true; }},
      {"--no-fast", [&] { options.fast = false; }},
      {"--full-chip", [&] { options.fullChip = true; }},
      {"--no-full-chip", [&] { options.fullChip = false; }},
      {"--yes", [&] { options.yes = true; }},
      {"--sim-time", [&] { options.simTime = true; }},
      {"--help", [&] { options.help = true; }},
      {"-h", [&] { options.help = true; }},
      {"--version", [&] { options.version = true; }},
  };
  std::vector<std::string> words;
  bool simFaultGiven = false;
  bool simBoardGiven = false;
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
    // Options that take a value, given as "--opt value" or "--opt=value".
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    if (auto it = flags.find(arg); it != flags.end()) {
      if (hasValue) {
        error = arg + " takes no value";
        return false;
      }
      it->second();
    } else if (arg == "--simulate") {
      options.simulate = true;
      if (hasValue) options.simState = value;
    } else if (arg == "--port") {
      if (!takeValue()) return false;
      if (!ParsePort(value, options)) {
        error = "unknown port '" + value + "' (use lpt1, lpt2, lpt3 or /dev/parportN, N 0 to 255)";
        return false;
      }
    } else if (arg == "--access") {
      if (!takeValue()) return false;
      if (value == "ppdev")
        options.access = LaunchOptions::Access::Ppdev;
      else if (value == "direct")
        options.access = LaunchOptions::Access::Direct;
      else if (value == "gpio")
        options.access = LaunchOptions::Access::Gpio;
      else {
        error = "unknown access '" + value + "' (use ppdev, direct or gpio)";
        return false;
      }
    } else if (arg == "--gpio") {
      if (!takeValue()) return false;
      GpioLines lines;
      std::string why;
      if (!ParseGpioLines(value, lines, why)) {
        error = "--gpio " + value + ": " + why;
        return false;
      }
      options.gpio = lines;
    } else if (arg == "--cable") {
      if (!takeValue()) return false;
      if (value == "driver")
        options.driverCable = true;
      else if (value == "wire")
        options.driverCable = false;
      else {
        error = "unknown cable '" + value + "' (use driver or wire)";
        return false;
      }
    } else if (arg == "--sim-fault") {
      if (!takeValue()) return false;
      std::string why;
      simFaultGiven = true;
      if (!ParseSimFault(value, options.simFaults, why)) {
        error = "--sim-fault " + value + ": " + why;
        return false;
      }
    } else if (arg == "--crystal") {
      if (!takeValue()) return false;
      std::uint32_t hz = 0;
      if (!ParseMegahertz(value, kMinCrystalHz / 1'000'000, kMaxCrystalHz / 1'000'000, hz)) {
        error = "--crystal " + value + ": give the target's crystal in MHz, from 3 to 24";
        return false;
      }
      options.crystalHz = hz;
    } else if (arg == "--sim-crystal") {
      if (!takeValue()) return false;
      simBoardGiven = true;
      if (!ParseMegahertz(value, 1, 100, options.simBoard.crystalHz)) {
        error =
            "--sim-crystal " + value + ": give the simulated board's crystal in MHz, from 1 to 100";
        return false;
      }
    } else if (arg == "--sim-write-ms") {
      if (!takeValue()) return false;
      simBoardGiven = true;
      double ms = 0;
      if (!ParseDecimal(value, ms) || !(ms > 0) || ms > 1000) {
        error = "--sim-write-ms " + value +
                ": give the simulated chip's write cycle in milliseconds, above 0 and at most 1000";
        return false;
      }
      options.simBoard.writeCycleNs = static_cast<std::int64_t>(ms * 1e6 + 0.5);
    } else if (arg == "--format") {
      if (!takeValue()) return false;
      if (value == "hex")
        options.hexForm = true;
      else if (value == "bin")
        options.hexForm = false;
      else {
        error = "unknown format '" + value + "' (use hex or bin)";
        return false;
      }
    } else if (arg == "--trace") {
      if (!takeValue()) return false;
      options.traceFile = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      words.push_back(arg);
    }
  }
  if (options.help || options.version) return true;
  if ((options.simTime || simFaultGiven) && !options.simulate) {
    error = "--sim-time and --sim-fault need --simulate";
    return false;
  }
  if (simBoardGiven && !options.simulate) {
    error = "--sim-crystal and --sim-write-ms need --simulate";
    return false;
  }
  if ((options.access == LaunchOptions::Access::Gpio) != options.gpio.has_value()) {
    error = options.gpio ? "--gpio needs --access gpio"
                         : "--access gpio needs --gpio CHIP:MOSI,SCK,RST,MISO";
    return false;
  }
  if (words.empty()) return true;
  if (!IsCommand(words[0])) {
    error = "unknown command '" + words[0] + "'";
    return false;
  }
  options.command = words[0];
  const std::size_t wanted = NeedsFile(options.command) ? 2 : 1;
  if (words.size() != wanted) {
    error = NeedsFile(options.command) ? options.command + " needs exactly one FILE"
                                       : options.command + " takes no FILE";
    return false;
  }
  if (wanted == 2) options.file = words[1];
  return true;
}

std::string UsageText() {
  return R"(Usage: torvane [OPTIONS]               start the window
       torvane [OPTIONS] COMMAND [FILE]  run one command without a window

Commands:
  read FILE      read the chip into FILE (Intel HEX when the name holds ".hex"
                 or ends in ".ihx" or ".ihex", else a binary image)
  write FILE     write FILE into the chip, checking every byte
  verify FILE    compare the chip with FILE; exit 1 on any difference
  erase          erase the whole chip
  protect        set the three lock bits

Options (defaults come from 8252.ini in the current folder, never written here):
  --port lpt1|lpt2|lpt3|/dev/parportN   the parallel port (ppdev: /dev/parport0..2)
  --access ppdev|direct|gpio
                           ppdev (default; group lp), direct I/O (root only)
                           or the lines of a GPIO chip (with --gpio)
  --gpio CHIP:MOSI,SCK,RST,MISO
                           the GPIO chip and the cable's line offsets,
                           e.g. gpiochip0:10,11,25,9
  --cable driver|wire      the cable variant
  --code, --no-code        include the code flash (2048 bytes, 8192 with
                           --full-chip)
  --data, --no-data        include the data EEPROM (64 bytes, 2048 with
                           --full-chip)
  --full-chip, --no-full-chip
                           the whole chip: 8192 code bytes, 2048 data bytes
  --erase, --no-erase      erase the chip before writing code
  --protect, --no-protect  set the lock bits after writing
  --confirm                ask before writing (on a terminal)
  --yes                    write without asking
  --fast, --no-fast        fast programming: the chip's own limits instead of
                           fixed waits (off unless chosen)
  --crystal MHZ            the target's crystal for fast programming, 3 to 24
                           (default from 8252.ini, else 3)
  --simulate[=STATE]       use a simulated AT89S8252 kept in STATE
                           (default: ~/.local/state/torvane/chip.bin)
  --sim-time               with --simulate: virtual time, a job ends at once
  --sim-fault KIND         with --simulate: no-chip-high, no-chip-low,
                           late-enable:K, bad-cell:code:ADDR, bad-cell:data:ADDR,
                           inverted, vanish:N, port-missing, port-forbidden, port-busy,
                           port-lost:N, slow-write:ADDR:MS
  --sim-crystal MHZ        with --simulate: the board's crystal (default 12)
  --sim-write-ms MS        with --simulate: the chip's write cycle (default 2.5)
  --format hex|bin         read or write FILE as Intel HEX or binary, whatever its name
  --trace FILE             log every port access: "<us> <W|R> <port> <value>"
                           (a terminal, pipe or FIFO is written as it goes)
  --help, --version

Of an option given more than once (--code ... --no-code included), the last one
counts.

Exit codes: 0 done, 1 the chip failed (or its simulated state could not be
saved), 2 usage, port or file error (a trace cut short included), 128 + the
signal number when SIGINT, SIGTERM or SIGHUP stopped the command.
)";
}

std::string VersionText() {
  return "Torvane 1.00a";
}

}  // namespace torvane
