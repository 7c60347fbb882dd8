// SPDX-License-Identifier: GPL-2.0-or-later
// The production run's pieces: the digest, the bytes each number becomes,
// the place's refusals, the shared number file and its sharing between
// threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/production/ProductionRun.h"
#include "app/production/ProductionWrite.h"
#include "app/production/Sha256.h"
#include "tests/support/SimulatedRig.h"
#include "tests/support/TempFolder.h"

namespace torvane {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// The length comes from the view and not from a terminating zero, so a million-byte string is
// converted whole and an empty one gives an empty vector.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// FIPS 180-4's examples, and the lengths around the padding's edge (55 and
// 56 bytes need one and two closing blocks), checked against sha256sum.
TEST(Sha256, MatchesTheStandardsExamples) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // 55 bytes, the 0x80 marker and the 8-byte length make exactly 64, one block; 56 bytes make 65
  // and spill into a second. A million bytes are 15625 full blocks, so there the padding stands in
  // a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure names the input by its size, since printing the million-byte one would bury the
  // digests.
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(Bytes(c.input)), c.digest) << c.input.size();
}

// The bytes each number becomes, and the numbers a length or form has no
// room for.
TEST(SerialBytes, EachFormatAndLength) {
  struct Case {
    const char* place;
    std::uint64_t number;
    // Empty can stand for refusal because an accepted place has at least one byte to fill.
    std::vector<std::uint8_t> bytes;  // empty: refused
  };
  // 1017 is 0x03F9, and a place without length and format takes four bytes, lowest first. The
  // limits follow from the format: two binary bytes hold up to 65535, two BCD bytes up to 9999 at
  // two digits a byte, and four ASCII bytes also 9999 at one digit a byte. Shorter numbers are
  // filled with zeros on the left, as in 001017.
  const Case cases[] = {
      {"0x1FF0", 1017, {0xF9, 0x03, 0x00, 0x00}},
      {"0x1FF0:4:be", 1017, {0x00, 0x00, 0x03, 0xF9}},
      {"0x1FF0:1:le", 255, {0xFF}},
      {"0x1FF0:1:le", 256, {}},
      {"0x1FF0:2:be", 65535, {0xFF, 0xFF}},
      {"0x1FF0:2:le", 65536, {}},
      {"0x1FF0:8:le", 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"0x1FF0:8:be", UINT64_MAX, std::vector<std::uint8_t>(8, 0xFF)},
      {"0x1FF0:3:bcd", 1017, {0x00, 0x10, 0x17}},
      {"0x1FF0:2:bcd", 9999, {0x99, 0x99}},
      {"0x1FF0:2:bcd", 10000, {}},
      {"0x1FF0:1:bcd", 7, {0x07}},
      {"0x1FF0:6:ascii", 1017, Bytes("001017")},
      {"0x1FF0:4:ascii", 9999, Bytes("9999")},
      {"0x1FF0:4:ascii", 10000, {}},
      {"0x1FF0:1:ascii", 0, Bytes("0")},
      {"data:16:2:le", 513, {0x01, 0x02}},
  };
  for (const Case& c : cases) {
    SerialPlace place;
    std::string error;
    ASSERT_TRUE(ParseSerialPlace(c.place, place, error)) << c.place << ": " << error;
    std::vector<std::uint8_t> bytes;
    // The return value is checked for every row, the bytes only for accepted ones: what a refused
    // number leaves in the vector is not part of the contract tested here.
    EXPECT_EQ(SerialBytes(place, c.number, bytes, error), !c.bytes.empty()) << c.place;
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes) << c.place << " " << c.number;
    }
  }
}

TEST(SerialPlace, ParsesTheMemoryAddressLengthAndFormat) {
  SerialPlace place;
  std::string error;
  ASSERT_TRUE(ParseSerialPlace("data:0x10:2:bcd", place, error));
  EXPECT_EQ(place.memory, Memory::Data);
  EXPECT_EQ(place.address, 0x10u);
  EXPECT_EQ(place.length, 2u);
  EXPECT_EQ(place.format, SerialFormat::Bcd);
  // The text names the last byte and not the one after it: 0x10 with length 2 ends at 0x11.
  EXPECT_EQ(SerialPlaceText(place), "data:0x0010\u20130x0011");
  // Lengths 0 and 9 lie just outside the accepted 1 to 8. The others are a missing address or
  // length, an unknown format, a field too many, an unknown memory and a number with a stray
  // letter.
  for (const char* bad : {"", "0x", "0x1FF0:0", "0x1FF0:9", "0x1FF0:4:hex", "0x1FF0:4:le:x",
                          "code:0x10", "0x1FF0:", "12ab"})
    EXPECT_FALSE(ParseSerialPlace(bad, place, error)) << bad;
}

// A run over an image of the whole AT89S8252 (8 KB code, 2 KB EEPROM).
struct RunFixture {
  TempFolder folder;
  ImageBuffer image;
  ProductionSetup setup;

  RunFixture() {
    // The two memories lie one after the other in a single index, so EEPROM address 0x10 is image
    // byte 8192 + 0x10.
    image.SetLayout({8192, 2048});
    // 0xFF counts as unused: Prepare refuses a place where the image holds something else, unless
    // overwrite is set.
    image.FillAll(0xFF);
    // The place must exist before the parser writes through the reference to it; dereferencing an
    // empty optional is undefined.
    setup.serial.emplace();
    ParseSerialPlace("0x1FF0", *setup.serial, Ignored());
    setup.numbers.path = folder / "serial.txt";
    // This counts only while the number file is missing, which it is in a fresh folder.
    setup.numbers.start = 1000;
    setup.logPath = folder / "chips.jsonl";
    setup.imageName = "fw.hex";
  }
  // The parser takes its error text by non-const reference, so a temporary cannot be passed; each
  // thread gets a string of its own.
  static std::string& Ignored() {
    static thread_local std::string unused;
    return unused;
  }
  // Tests change setup and image first and call this afterwards. A refusal gives a null pointer
  // and the reason in error.
  std::unique_ptr<ProductionRun> Prepare(std::string& error) {
    return ProductionRun::Prepare(setup, image, error);
  }
};

TEST(ProductionRun, RefusesAPlaceTheImageUsesOrThatIsOutsideTheMemory) {
  struct Case {
    const char* place;
    // An index into the whole image, so a byte of the EEPROM is written as 8192 plus its address.
    std::size_t usedByte;  // set to 0x00 in the image
    bool overwrite;
    const char* error;  // nullptr: accepted
  };
  // Four bytes from 0x1FF0 end at 0x1FF3, so a used 0x1FF3 refuses the place and a used 0x1FF4
  // does not. From 0x1FFE they would end at 0x2001, past the last flash address 0x1FFF.
  const Case cases[] = {
      {"0x1FF0", 0x1FF3, false,
       "The image already holds data at 0x1FF0\u20130x1FF3, where the serial number goes."},
      {"0x1FF0", 0x1FF4, false, nullptr},
      {"0x1FF0", 0x1FF0, true, nullptr},
      {"0x1FFE", 0x0000, false,
       "The serial number's place 0x1FFE\u20130x2001 is outside the code flash (8192 bytes)."},
      {"data:0x10:2", 8192 + 0x11, false,
       "The image already holds data at data:0x0010\u20130x0011, where the serial number goes."},
      {"0x1FF0:4:ascii", 0x0000, false, nullptr},
  };
  for (const Case& c : cases) {
    RunFixture f;
    std::string error;
    ASSERT_TRUE(ParseSerialPlace(c.place, *f.setup.serial, error));
    f.setup.overwrite = c.overwrite;
    f.image.Set(c.usedByte, 0x00);
    const auto run = f.Prepare(error);
    EXPECT_EQ(run != nullptr, c.error == nullptr) << c.place << ": " << error;
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(ProductionRun, RefusesAMissingFileWithoutAStartAndANumberThatDoesNotFit) {
  RunFixture f;
  std::string error;
  f.setup.numbers.start.reset();
  EXPECT_EQ(f.Prepare(error), nullptr);
  EXPECT_EQ(error, f.setup.numbers.path + " is missing: give --serial-start N to begin with N");
  // Now that the file exists no start is needed, and the refusal is about the number itself: six
  // digits for four places. It comes from Prepare, before any chip is taken.
  WriteFileBytes(f.setup.numbers.path, "100000\n");
  ASSERT_TRUE(ParseSerialPlace("0x1FF0:4:ascii", *f.setup.serial, error));
  EXPECT_EQ(f.Prepare(error), nullptr);
  EXPECT_EQ(error, "The serial number 100000 does not fit 4 ASCII digits.");
}

TEST(ProductionRun, EachChipTakesTheNextNumberAndTheFileIsPastIt) {
  RunFixture f;
  f.setup.numbers.step = 5;
  // The last number is itself handed out: 1000, 1005 and 1010 are given, and 1015 ends the run.
  f.setup.numbers.last = 1010;
  std::string error;
  const auto run = f.Prepare(error);
  ASSERT_NE(run, nullptr) << error;
  EXPECT_EQ(run->NextNumber(), 1000u);
  std::vector<std::uint64_t> numbers;
  ChipCopy copy;
  while (run->TakeChip(copy, error) == ProductionRun::Next::Chip) {
    ASSERT_TRUE(copy.number);
    numbers.push_back(copy.number->number);
    // The place is little-endian, so its first byte is the number's low one: 1000 is 0x03E8 and
    // gives 0xE8.
    EXPECT_EQ(copy.image[0x1FF0], copy.number->number & 0xFF);
    EXPECT_EQ(copy.image[0x1FF0 - 1], 0xFF) << "only the place changes";
    // The file is past the number before the chip is touched.
    EXPECT_THAT(ReadFileBytes(f.setup.numbers.path),
                ::testing::StartsWith(std::to_string(copy.number->number + 5) + "\n"));
    // Recording the chip removes its line from the number file; until then the file holds more
    // than the next number, which is why the check above compares only the beginning.
    ASSERT_TRUE(run->RecordChip(copy, {.outcome = "done"}, error)) << error;
  }
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1000, 1005, 1010}));
  EXPECT_EQ(ReadFileBytes(f.setup.numbers.path), "1015\n") << "nothing left in flight";
  EXPECT_EQ(run->NextNumber(), std::nullopt);
}

TEST(ProductionRun, AFailedChipsNumberIsReusedOnlyWhenAsked) {
  for (const bool reuse : {false, true}) {
    RunFixture f;
    f.setup.numbers.reuseFailed = reuse;
    std::string error;
    const auto run = f.Prepare(error);
    ASSERT_NE(run, nullptr) << error;
    ChipCopy first, second;
    ASSERT_EQ(run->TakeChip(first, error), ProductionRun::Next::Chip);
    // The outcome has to be recorded before the second take, because it decides whether 1000 is
    // handed out again or 1001 follows.
    ASSERT_TRUE(run->RecordChip(first, {.outcome = "failed"}, error));
    ASSERT_EQ(run->TakeChip(second, error), ProductionRun::Next::Chip);
    EXPECT_EQ(second.number->number, reuse ? 1000u : 1001u);
  }
}

// A number a dead program of this host left in flight is logged as
// interrupted by the next run, unless its line made it to the log before the
// program died; either way the file lets go of it.
TEST(ProductionRun, ANumberLeftInFlightIsLoggedOnce) {
  for (const bool lineWritten : {false, true}) {
    RunFixture f;
    // A child that ended and was waited for supplies a process id of this host that no longer
    // belongs to a running program. _exit keeps the child from running the test program's exit
    // handlers and flushing its copied buffers.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    WriteFileBytes(f.setup.numbers.path, "1001\ntaken 1000 00c0ffee00c0ffee " + HostName() + " " +
                                             std::to_string(gone) + " 12345\n");
    // Its take value is the one in the number file's line, which ties this log line to that very
    // take of 1000.
    const std::string written = "{\"serial\":1000,\"take\":\"00c0ffee00c0ffee\"}\n";
    WriteFileBytes(*f.setup.logPath, lineWritten ? written : "");
    std::string error;
    // No chip is taken here: preparing a run is enough to settle the leftover number.
    ASSERT_NE(f.Prepare(error), nullptr) << error;
    const std::string log = ReadFileBytes(*f.setup.logPath);
    if (lineWritten) {
      EXPECT_EQ(log, written);
    } else {
      EXPECT_THAT(log, ::testing::HasSubstr("\"outcome\":\"interrupted\""));
      EXPECT_THAT(log, ::testing::HasSubstr("\"serial\":1000,\"serial_bytes\":\"E8 03 00 00\""));
      EXPECT_THAT(log, ::testing::HasSubstr("\"exit_code\":null"));
    }
    EXPECT_EQ(ReadFileBytes(f.setup.numbers.path), "1001\n");
  }
}

// A number taken by a program that still runs stays in flight.
TEST(ProductionRun, ANumberOfARunningProgramStaysInFlight) {
  RunFixture f;
  std::string error;
  const auto first = f.Prepare(error);
  ASSERT_NE(first, nullptr) << error;
  ChipCopy copy;
  ASSERT_EQ(first->TakeChip(copy, error), ProductionRun::Next::Chip);
  // The first run is still alive in this same process, so its number must be neither logged as
  // interrupted nor dropped from the file.
  const auto second = f.Prepare(error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(ReadFileBytes(*f.setup.logPath), "");
  EXPECT_THAT(ReadFileBytes(f.setup.numbers.path), ::testing::HasSubstr("taken 1000 "));
}

// Threads of one process, each as a board of its own, never share a number.
TEST(ProductionRun, ThreadsTakingAtOnceGetDistinctNumbers) {
  RunFixture f;
  std::string error;
  const auto run = f.Prepare(error);
  ASSERT_NE(run, nullptr) << error;
  constexpr int kThreads = 4, kEach = 25;
  // Sized before the threads start, and each thread appends only to its own inner vector, so the
  // test needs no lock.
  std::vector<std::vector<std::uint64_t>> taken(kThreads);
  std::vector<std::thread> boards;
  for (int t = 0; t < kThreads; ++t)
    boards.emplace_back([&, t] {
      std::string why;
      for (int i = 0; i < kEach; ++i) {
        ChipCopy copy;
        // A thread that fails just stops; the missing numbers then show in the count after the
        // join.
        if (run->TakeChip(copy, why) != ProductionRun::Next::Chip) return;
        taken[t].push_back(copy.number->number);
        if (!run->RecordChip(copy, {.outcome = "done"}, why)) return;
      }
    });
  for (std::thread& board : boards) board.join();
  std::set<std::uint64_t> all;
  for (const auto& numbers : taken) all.insert(numbers.begin(), numbers.end());
  // 100 distinct numbers rule out a shared one, and with 1000 as the lowest and 1099 as the
  // highest they also rule out a gap.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(*all.begin(), 1000u);
  EXPECT_EQ(*all.rbegin(), 1000u + kThreads * kEach - 1);
  EXPECT_EQ(ReadFileBytes(f.setup.numbers.path), std::to_string(1000 + kThreads * kEach) + "\n");
}

// The window's Write as a production run: the chip gets the number, the
// image keeps its own bytes, and the log its line; with no number left the
// chip is not touched.
TEST(ProductionWrite, TheChipGetsTheNumberAndTheImageKeepsItsOwnBytes) {
  testing::SimulatedRig rig;
  rig.fast.On = true;
  rig.image.FillAll(0xFF);
  rig.image.Set(0, 0x02);
  TempFolder folder;
  ProductionSetup setup;
  setup.serial.emplace();
  std::string error;
  ASSERT_TRUE(ParseSerialPlace("0x7F0:2:be", *setup.serial, error));
  setup.numbers.path = folder / "serial.txt";
  setup.numbers.start = 0x1234;
  // Start and last are equal, so the run has exactly one number and the second write below finds
  // none.
  setup.numbers.last = 0x1234;
  setup.logPath = folder / "chips.jsonl";
  // Shared, because the job's ProductionWrite holds the run as well; both writes go through this
  // one run and its count.
  std::shared_ptr<ProductionRun> run = ProductionRun::Prepare(setup, rig.image, error);
  ASSERT_NE(run, nullptr) << error;
  JobRequest request = rig.Job();
  request.confirm = false;
  request.around =
      std::make_shared<ProductionWrite>(run, ChipRecord{.cable = "simulated"}, rig.clock);
  rig.BusyFlag = true;
  WriteJob(rig.job, request);
  EXPECT_EQ(rig.chip.Code(0x7F0), 0x12);
  EXPECT_EQ(rig.chip.Code(0x7F1), 0x34);
  EXPECT_EQ(rig.chip.Code(0), 0x02);
  EXPECT_EQ(rig.image.Get(0x7F0), 0xFF) << "the image is the user's, without the number";
  const std::string log = ReadFileBytes(*setup.logPath);
  EXPECT_THAT(log, ::testing::HasSubstr("\"outcome\":\"done\",\"chip\":\"AT89S8252\""));
  EXPECT_THAT(log, ::testing::HasSubstr("\"cable\":\"simulated\""));
  EXPECT_THAT(log, ::testing::HasSubstr("\"serial\":4660,\"serial_bytes\":\"12 34\""));

  rig.chip.SetCode(0x7F0, 0xFF);
  // Counted after the chip was changed by hand, so any later port event could only come from the
  // second write.
  const auto touchedBefore = rig.port.Events().size();
  rig.BusyFlag = true;
  WriteJob(rig.job, request);
  EXPECT_EQ(rig.port.Events().size(), touchedBefore) << "no number left: no chip touched";
  EXPECT_EQ(rig.status.Get(), "No serial number is left: the next is past the last, 4660.");
  // The busy flag set before the job must be cleared on a refusal too, not only after a finished
  // write.
  EXPECT_FALSE(rig.BusyFlag);
}

}  // namespace
}  // namespace torvane
