// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/production/ChipLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "app/production/NumberFile.h"
#include "core/FileTarget.h"

namespace torvane {
namespace {

// A field's value: text, a number, or nothing (JSON null, an empty cell).
struct FieldValue {
  enum class Kind { Text, Number, Null } kind = Kind::Text;
  std::string text;
};
FieldValue Text(std::string text) {
  return {FieldValue::Kind::Text, std::move(text)};
}
FieldValue Number(std::string text) {
  return {FieldValue::Kind::Number, std::move(text)};
}
FieldValue Null() {
  return {FieldValue::Kind::Null, {}};
}

std::string StepsText(const std::vector<StepResult>& steps) {
  std::string text;
  for (const StepResult& step : steps) {
    if (!text.empty()) text += ';';
    text += step.step + "=" + step.result;
  }
  return text;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The one table of the fields: a name and its value in a record. The steps
// are a list in JSON and "erase=done;code=done" in a CSV cell.
struct Field {
  std::string_view name;
  FieldValue (*value)(const ChipRecord&);
};
constexpr std::array kFields = {
    Field{"time", [](const ChipRecord& r) { return Text(r.time); }},
    Field{"host", [](const ChipRecord& r) { return Text(r.host); }},
    Field{"outcome", [](const ChipRecord& r) { return Text(r.outcome); }},
    Field{"chip", [](const ChipRecord& r) { return Text(r.chip); }},
    Field{"signature", [](const ChipRecord& r) { return Text(r.signature); }},
    Field{"cable", [](const ChipRecord& r) { return Text(r.cable); }},
    Field{"board", [](const ChipRecord& r) { return Text(r.board.name); }},
    Field{"usb_serial", [](const ChipRecord& r) { return Text(r.board.usbSerial); }},
    Field{"port", [](const ChipRecord& r) { return Text(r.board.port); }},
    Field{"ppdev", [](const ChipRecord& r) { return Text(r.board.ppdev); }},
    Field{"gpio_chip", [](const ChipRecord& r) { return Text(r.board.gpioChip); }},
    Field{"image", [](const ChipRecord& r) { return Text(r.image); }},
    Field{"sha256", [](const ChipRecord& r) { return Text(r.sha256); }},
    Field{
        "serial",
        [](const ChipRecord& r) { return r.serial ? Number(std::to_string(*r.serial)) : Null(); }},
    Field{"serial_bytes", [](const ChipRecord& r) { return Text(r.serialBytes); }},
    Field{"steps", [](const ChipRecord& r) { return Text(StepsText(r.steps)); }},
    Field{"written", [](const ChipRecord& r) { return Number(std::to_string(r.written)); }},
    Field{"matched", [](const ChipRecord& r) { return Number(std::to_string(r.matched)); }},
    Field{"failed_address",
          [](const ChipRecord& r) {
            return r.failedAddress ? Number(std::to_string(*r.failedAddress)) : Null();
          }},
    Field{"exit_code",
          [](const ChipRecord& r) {
            return r.exitCode ? Number(std::to_string(*r.exitCode)) : Null();
          }},
    Field{"seconds", [](const ChipRecord& r) { return Number(SecondsText(r.seconds)); }},
    Field{"take", [](const ChipRecord& r) { return Text(r.take); }},
};
constexpr auto kFieldNames = [] {
  std::array<std::string_view, kFields.size()> names{};
  for (std::size_t i = 0; i < kFields.size(); ++i) names[i] = kFields[i].name;
  return names;
}();

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string CsvCell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonLine(const ChipRecord& record) {
  std::string line = "{";
  for (const Field& field : kFields) {
    if (line.size() > 1) line += ",";
    line += JsonString(field.name) + ":";
    if (field.name == "steps") {
      line += "[";
      for (std::size_t i = 0; i < record.steps.size(); ++i)
        line += (i ? ",{\"step\":" : "{\"step\":") + JsonString(record.steps[i].step) +
                ",\"result\":" + JsonString(record.steps[i].result) + "}";
      line += "]";
      continue;
    }
    const FieldValue value = field.value(record);
    switch (value.kind) {
      case FieldValue::Kind::Text:
        line += JsonString(value.text);
        break;
      case FieldValue::Kind::Number:
        line += value.text;
        break;
      case FieldValue::Kind::Null:
        line += "null";
        break;
    }
  }
  return line + "}\n";
}

std::string CsvLine(const ChipRecord& record) {
  std::string line;
  for (const Field& field : kFields) {
    if (!line.empty() || &field != &kFields.front()) line += ",";
    line += CsvCell(field.value(record).text);
  }
  return line + "\n";
}

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

std::span<const std::string_view> ChipLogFields() {
  return kFieldNames;
}

std::string ChipLogLine(const ChipRecord& record, LogFormat format) {
  return format == LogFormat::Csv ? CsvLine(record) : JsonLine(record);
}

std::string ChipLogHeader() {
  std::string line;
  for (const std::string_view name : kFieldNames) {
    if (!line.empty()) line += ',';
    line += name;
  }
  return line + "\n";
}

std::string ByteText(std::span<const std::uint8_t> bytes) {
  std::string text;
  char hex[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

std::string UtcTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool ChipLog::Check(std::string& error) {
  return Write("", error);
}

bool ChipLog::Append(ChipRecord record, std::string& error) {
  if (record.time.empty()) record.time = UtcTimeNow();
  if (record.host.empty()) record.host = HostName();
  return Write(ChipLogLine(record, format_), error);
}

// The lock on the log itself (it is only ever appended to) orders the lines
// of several writers and the CSV's one header row.
bool ChipLog::Write(const std::string& line, std::string& error) {
  const std::string cannot = "cannot write the log " + path_;
  const FileTarget target = InspectFileTarget(path_);
  if (target.kind != FileTarget::Kind::Missing && target.kind != FileTarget::Kind::Regular &&
      target.kind != FileTarget::Kind::HardLinked) {
    error = cannot + ": " + path_ + " " + RefusalReason(target);
    return false;
  }
  const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    error = Reason(cannot);
    return false;
  }
  const auto fail = [&](const std::string& why) {
    error = why;
    close(fd);
    return false;
  };
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return fail(Reason(cannot));
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(Reason(cannot));
  std::string text = line;
  if (format_ == LogFormat::Csv && st.st_size == 0) text = ChipLogHeader() + text;
  if (!text.empty()) {
    if (!WriteAll(fd, text.data(), text.size()) || fsync(fd) != 0) {
      const std::string why = Reason(cannot);
      // A line cut short would be read as a chip's: the log goes back to
      // where it was.
      const int cut = ftruncate(fd, st.st_size);
      static_cast<void>(cut);
      return fail(why);
    }
  }
  if (close(fd) != 0) {
    error = Reason(cannot);
    return false;
  }
  if (st.st_size == 0) SyncFolderOf(path_);
  return true;
}

bool ChipLog::Holds(std::string_view text, bool& found, std::string& error) const {
  found = false;
  std::ifstream in(path_);
  if (!in) {
    if (errno == ENOENT) return true;
    error = Reason("cannot read the log " + path_);
    return false;
  }
  std::string line;
  while (std::getline(in, line))
    if (line.find(text) != std::string::npos) found = true;
  return true;
}

}  // namespace torvane
