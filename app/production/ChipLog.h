// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

enum class LogFormat { JsonLines, Csv };

// One step of a chip's job and how it ended ("erase", "done").
struct StepResult {
  std::string step = {};
  std::string result = {};
};

// Which board and cable reached the chip: whatever of it is known.
struct BoardIdentity {
  std::string name = {};       // the board's name, for several boards at once
  std::string usbSerial = {};  // the bridge's USB serial number
  std::string port = {};       // the bridge's serial port
  std::string ppdev = {};      // the parallel port's node
  std::string gpioChip = {};   // the GPIO chip
};

// What the log says of one chip.
struct ChipRecord {
  std::string time = {};     // ISO 8601, UTC; the log fills in the time of writing when empty
  std::string host = {};     // the log fills in this host's name when empty
  std::string outcome = {};  // "done", "failed", or "interrupted" for a program that died
  std::string chip = {};
  std::string signature = {};  // "1E 51 06", or empty when none was read
  std::string cable = {};
  BoardIdentity board = {};
  std::string image = {};   // the image file's name
  std::string sha256 = {};  // of the bytes written, the number in them
  std::optional<std::uint64_t> serial = {};
  std::string serialBytes = {};  // "E9 03 00 00"
  std::string take = {};         // the token of the number's taking
  std::vector<StepResult> steps = {};
  unsigned written = 0;  // bytes written by fast programming
  unsigned matched = 0;  // and bytes that already held their value
  std::optional<std::uint32_t> failedAddress = {};
  std::optional<int> exitCode = 0;  // none for a program that died
  double seconds = 0;
};

// The names of the log's fields, in the order of the CSV's columns and of
// each JSON line's keys.
std::span<const std::string_view> ChipLogFields();

// One line of the log for record, with its line break.
std::string ChipLogLine(const ChipRecord& record, LogFormat format);
std::string ChipLogHeader();  // the CSV's header row

// Bytes as "E9 03 00 00".
std::string ByteText(std::span<const std::uint8_t> bytes);
// Now as "2027-01-05T00:45:12Z".
std::string UtcTimeNow();

// The log file, appended to by any number of threads and processes: each
// line goes out in one write under a lock on the file, is synced to disk
// before Append returns, and a line that cannot be written whole is taken
// back. A CSV log gets its header row when it is empty.
class ChipLog {
 public:
  ChipLog(std::string path, LogFormat format) : path_(std::move(path)), format_(format) {}
  const std::string& Path() const { return path_; }
  LogFormat Format() const { return format_; }

  // Before the first chip: the file can be opened for appending (created if
  // missing, with the CSV's header row).
  bool Check(std::string& error);
  bool Append(ChipRecord record, std::string& error);
  // Whether a line of the log holds text (a take token); false with the
  // reason when the log cannot be read.
  bool Holds(std::string_view text, bool& found, std::string& error) const;

 private:
  bool Write(const std::string& line, std::string& error);

  std::string path_;
  LogFormat format_;
};

}  // namespace torvane
