// SPDX-License-Identifier: GPL-2.0-or-later
// Writes with a serial number and a log, through the program itself on the
// simulated chip: what is refused before the chip is touched, the log read
// back field by field, runs killed at several moments, and two programs
// sharing one number file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/production/ChipLog.h"
#include "app/production/NumberFile.h"
#include "app/production/Sha256.h"
#include "tests/support/CommandLineFolder.h"
#include "tests/support/JsonLine.h"

namespace torvane {
namespace {

using testing::CsvCells;
using testing::JsonLine;

// 16 bytes at 0x0000: the rest of the image is blank.
constexpr const char* kFirmware =
    ":10000000000102030405060708090A0B0C0D0E0F78\n"
    ":00000001FF\n";
constexpr const char* kSerial = "--yes --serial 0x7F0 --serial-file n.txt --serial-start 1000 ";

// Whether text has shape: '9' stands for a decimal digit, 'f' for a
// lower-case hex digit, anything else for itself. (No std::regex: GCC 12
// warns of it as maybe uninitialised in the sanitizer build.)
bool Shaped(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f');
    if (shape[i] == '9' ? !digit : shape[i] == 'f' ? !hex : c != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ProductionCommand : public testing::CommandLineFolder {
 protected:
  void SetUp() override {
    CommandLineFolder::SetUp();
    WriteFile("fw.hex", kFirmware);
  }
  std::vector<std::map<std::string, std::string>> JsonLog(const std::string& name) {
    std::vector<std::map<std::string, std::string>> records;
    for (const std::string& line : Lines(ReadFile(name))) {
      auto fields = JsonLine::Parse(line);
      EXPECT_TRUE(fields) << "not JSON: " << line;
      if (fields) records.push_back(*fields);
    }
    return records;
  }
  // The limited layout's image as the chip gets it: the firmware, the
  // number's bytes at 0x7F0, 0xFF elsewhere.
  static std::string CodeDigest(const std::vector<std::uint8_t>& number) {
    std::vector<std::uint8_t> code(2048, 0xFF);
    for (std::uint8_t i = 0; i < 16; ++i) code[i] = i;
    std::copy(number.begin(), number.end(), code.begin() + 0x7F0);
    std::vector<std::uint8_t> image = code;
    image.resize(2048 + 64, 0xFF);
    return Sha256Hex(image);
  }
};

// Each refusal comes before the chip, the number file or the log is touched:
// the trace of the simulated chip's port stays empty.
TEST_F(ProductionCommand, RefusedBeforeTheChipIsTouched) {
  struct Case {
    const char* args;
    const char* says;
  };
  const Case cases[] = {
      {"--yes --serial 0x0004 --serial-file n.txt --serial-start 1 --log log.csv",
       "Error: The image already holds data at 0x0004\u20130x0007, where the serial number "
       "goes."},
      {"--yes --serial 0x7FE --serial-file n.txt --serial-start 1",
       "Error: The serial number's place 0x07FE\u20130x0801 is outside the code flash (2048 "
       "bytes)."},
      {"--yes --serial 0x7F0:1 --serial-file n.txt --serial-start 256 --log log.csv",
       "Error: The serial number 256 does not fit 1 byte."},
      {"--yes --serial 0x7F0:2:bcd --serial-file n.txt --serial-start 10000",
       "Error: The serial number 10000 does not fit 4 BCD digits."},
      {"--yes --serial 0x7F0 --serial-file n.txt",
       "Error: n.txt is missing: give --serial-start N to begin with N"},
      {"--yes --serial 0x7F0", "--serial needs --serial-file FILE"},
      {"--yes --serial-step 2", "--serial-step needs --serial"},
      {"--yes --serial 0x7F0:9 --serial-file n.txt", "--serial 0x7F0:9: the length is 1 to 8"},
      {"--yes --log-format csv", "--log-format needs --log"},
      {"--yes --log log.csv --log-format xml", "unknown log format 'xml' (use jsonl or csv)"},
      {"--yes --log log/none.jsonl", "Error: cannot write the log log/none.jsonl: "},
  };
  for (const Case& c : cases) {
    const auto r = Torvane(std::string(c.args) + " --trace trace.txt write fw.hex");
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr(c.says)) << c.args;
    EXPECT_EQ(ReadFile("trace.txt"), "") << c.args;
    EXPECT_FALSE(std::filesystem::exists(Path("n.txt"))) << c.args;
    EXPECT_FALSE(std::filesystem::exists(Path("log.csv"))) << c.args;
  }
  EXPECT_EQ(Torvane("--log log.jsonl read out.bin").output,
            "torvane: --serial and --log go with the write command\nTry 'torvane --help'.\n");
}

TEST_F(ProductionCommand, TheLogReadsBackAsJsonFieldByField) {
  ASSERT_EQ(Torvane(std::string(kSerial) + "--log log.jsonl write fw.hex").exitCode, 0);
  // The second chip fails on a cell that does not take its byte.
  const auto failed = Torvane(std::string(kSerial) +
                              "--log log.jsonl --sim-fault bad-cell:code:0x123 write fw.hex");
  ASSERT_EQ(failed.exitCode, 1) << failed.output;
  EXPECT_THAT(failed.output, ::testing::HasSubstr("Serial number 1001 at 0x07F0\u20130x07F3: "
                                                  "E9 03 00 00."));
  const auto records = JsonLog("log.jsonl");
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record) keys.push_back(key);
    std::vector<std::string> fields(ChipLogFields().begin(), ChipLogFields().end());
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(keys, fields) << "every field, each once";
    EXPECT_TRUE(Shaped(record.at("time"), "9999-99-99T99:99:99Z")) << record.at("time");
    EXPECT_EQ(record.at("host"), HostName());
    EXPECT_EQ(record.at("chip"), "AT89S8252");
    EXPECT_EQ(record.at("signature"), "") << "the AT89S8252 has none to read";
    EXPECT_EQ(record.at("cable"), "simulated");
    EXPECT_EQ(record.at("image"), "fw.hex");
    EXPECT_TRUE(Shaped(record.at("take"), "ffffffffffffffff")) << record.at("take");
    const std::string& seconds = record.at("seconds");
    const std::size_t point = seconds.find('.');
    EXPECT_TRUE(point != std::string::npos && point > 0 &&
                Shaped(seconds, std::string(point, '9') + ".999"))
        << seconds;
  }
  const auto& done = records[0];
  EXPECT_EQ(done.at("outcome"), "done");
  EXPECT_EQ(done.at("serial"), "1000");
  EXPECT_EQ(done.at("serial_bytes"), "E8 03 00 00");
  EXPECT_EQ(done.at("sha256"), CodeDigest({0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(done.at("steps"),
            "[{\"step\":\"erase\",\"result\":\"done\"},{\"step\":\"write code\",\"result\":"
            "\"done\"},{\"step\":\"write data\",\"result\":\"done\"},{\"step\":\"protect\","
            "\"result\":\"done\"}]");
  EXPECT_EQ(done.at("failed_address"), "null");
  EXPECT_EQ(done.at("exit_code"), "0");
  const auto& bad = records[1];
  EXPECT_EQ(bad.at("outcome"), "failed");
  EXPECT_EQ(bad.at("serial"), "1001");
  EXPECT_EQ(bad.at("failed_address"), std::to_string(0x123));
  EXPECT_THAT(bad.at("steps"),
              ::testing::HasSubstr("{\"step\":\"write code\",\"result\":\"write failed\"}"));
  EXPECT_EQ(bad.at("exit_code"), "1");
  // The failed chip's number is not used again.
  ASSERT_EQ(Torvane(std::string(kSerial) + "--log log.jsonl write fw.hex").exitCode, 0);
  EXPECT_EQ(JsonLog("log.jsonl").back().at("serial"), "1002");
  EXPECT_EQ(ReadFile("n.txt"), "1003\n");
}

TEST_F(ProductionCommand, TheCsvLogHasOneHeaderRowAndAColumnPerField) {
  const std::string args =
      "--yes --serial 0x7F0:6:ascii --serial-file n.txt --serial-start 42 "
      "--log log.csv --log-format csv write fw.hex";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Torvane(args).exitCode, 0);
  const auto rows = Lines(ReadFile("log.csv"));
  ASSERT_EQ(rows.size(), 3u);
  const auto header = CsvCells(rows[0]);
  EXPECT_EQ(header, std::vector<std::string>(ChipLogFields().begin(), ChipLogFields().end()));
  for (std::size_t row = 1; row < rows.size(); ++row) {
    const auto cells = CsvCells(rows[row]);
    ASSERT_EQ(cells.size(), header.size()) << rows[row];
    std::map<std::string, std::string> record;
    for (std::size_t i = 0; i < header.size(); ++i) record[header[i]] = cells[i];
    const std::string number = std::to_string(41 + row);
    EXPECT_EQ(record["serial"], number);
    EXPECT_EQ(record["serial_bytes"], row == 1 ? "30 30 30 30 34 32" : "30 30 30 30 34 33");
    const std::vector<std::uint8_t> digits(number.begin(), number.end());
    EXPECT_EQ(record["sha256"], CodeDigest({'0', '0', '0', '0', digits[0], digits[1]}));
    EXPECT_EQ(record["steps"], "erase=done;write code=done;write data=done;protect=done");
    EXPECT_EQ(record["outcome"], "done");
    EXPECT_EQ(record["failed_address"], "");
    EXPECT_EQ(record["exit_code"], "0");
  }
}

// A run is killed with SIGKILL while it writes its trace into a FIFO, after
// the test has read so many bytes of it; a second run follows. Whatever the
// moment, no number is in the log twice, every number the file has handed
// out is in the log, and the file is past all of them.
TEST_F(ProductionCommand, KilledAtAnyMomentTheFileAndTheLogAgree) {
  const std::string args = std::string(kSerial) + "--log log.jsonl write fw.hex";
  ASSERT_EQ(mkfifo(Path("trace.fifo").c_str(), 0600), 0);
  for (const std::size_t readBeforeKill :
       {std::size_t{0}, std::size_t{1} << 12, std::size_t{1} << 20, std::size_t{4} << 20}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string command = "cd '" + dir_.string() +
                                  "' && exec '" TORVANE_BINARY
                                  "' --simulate=chip.bin --sim-time --trace trace.fifo " +
                                  args + " >/dev/null 2>&1 </dev/null";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const int fifo = open(Path("trace.fifo").c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    std::vector<char> buffer(1 << 16);
    std::size_t read = 0;
    while (read < readBeforeKill) {
      const ssize_t n = ::read(fifo, buffer.data(), buffer.size());
      if (n <= 0) break;
      read += static_cast<std::size_t>(n);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fifo);
    ASSERT_EQ(Torvane(args).exitCode, 0) << "after " << read << " bytes";
  }
  std::set<std::uint64_t> numbers;
  std::uint64_t highest = 0;
  std::size_t interrupted = 0;
  for (const auto& record : JsonLog("log.jsonl")) {
    interrupted += record.at("outcome") == "interrupted";
    const std::uint64_t number = std::stoull(record.at("serial"));
    EXPECT_TRUE(numbers.insert(number).second) << number << " logged twice";
    highest = std::max(highest, number);
    EXPECT_THAT(record.at("outcome"), ::testing::AnyOf("done", "interrupted"));
  }
  const auto file = Lines(ReadFile("n.txt"));
  ASSERT_EQ(file.size(), 1u) << "no number left in flight: " << ReadFile("n.txt");
  EXPECT_EQ(std::stoull(file[0]), highest + 1);
  EXPECT_EQ(numbers.size(), highest - 1000 + 1) << "every number handed out is in the log";
  // The kills after the first bytes of the trace came in the job, after the
  // number was taken; the first may have come before.
  EXPECT_GE(interrupted, 3u);
  EXPECT_LE(interrupted, 4u);
}

// Two programs write four chips each over one number file and one log.
TEST_F(ProductionCommand, TwoProgramsShareOneNumberFile) {
  const std::string one =
      "'" TORVANE_BINARY "' --sim-time " + std::string(kSerial) + "--log log.jsonl --simulate=";
  const std::string loop =
      "for i in 1 2 3 4; do " + one + "$0.bin write fw.hex >/dev/null || exit 1; done";
  const auto r = testing::RunShell("cd '" + dir_.string() + "' && (sh -c '" + loop +
                                   "' a & sh -c '" + loop + "' b & wait %1 && wait %2) 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::set<std::string> numbers;
  for (const auto& record : JsonLog("log.jsonl")) numbers.insert(record.at("serial"));
  EXPECT_EQ(numbers, (std::set<std::string>{"1000", "1001", "1002", "1003", "1004", "1005", "1006",
                                            "1007"}));
  EXPECT_EQ(ReadFile("n.txt"), "1008\n");
}

}  // namespace
}  // namespace torvane
