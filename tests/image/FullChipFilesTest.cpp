// SPDX-License-Identifier: GPL-2.0-or-later
// The whole chip's image: the layout switch, Save as and Load in both forms,
// the HEX address windows, which bytes a file covers, and HEX files from
// srec_cat over 0x0000..0x27FF.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "image/HexFormat.h"
#include "image/ImageCoverage.h"
#include "image/ImageFiles.h"
#include "tests/support/TempFolder.h"

namespace torvane {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

constexpr std::uint8_t kBefore = 0xA5;

std::uint8_t Pattern(std::size_t i) {
  return static_cast<std::uint8_t>(i * 11 + (i >> 8) + 0x0D);
}

void FillWithPattern(ImageBuffer& image) {
  for (std::size_t i = 0; i < image.Size(); ++i) image.Set(i, Pattern(i));
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ImageLayoutSwitch, KeepsTheSharedBytesAndClearsTheRest) {
  ImageBuffer image;
  image.FillAll(0x77);
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  ASSERT_EQ(image.Size(), 10240u);
  for (std::size_t i = 0; i < image.Size(); ++i) {
    const bool shared = i < 2048 || (i >= 8192 && i < 8192 + 64);
    ASSERT_EQ(image.Get(i), shared ? 0x77 : 0x00) << i;
  }
  image.FillAll(0xFF);
  image.Set(2047, 0x01);
  image.Set(8192 + 63, 0x02);
  image.SetLayout(kLimitedLayout);
  ASSERT_EQ(image.Size(), 2112u);
  for (std::size_t i = 0; i < image.Capacity(); ++i) {
    const std::uint8_t expected = i == 2047 ? 0x01 : i == 2111 ? 0x02 : i < 2112 ? 0xFF : 0x00;
    ASSERT_EQ(image.Get(i), expected) << i;
  }
  // Back to the whole chip: what the limited layout did not hold stays cleared.
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  EXPECT_EQ(image.Get(2048), 0x00);
  EXPECT_EQ(image.Get(8192 + 63), 0x02);
  EXPECT_EQ(image.Get(8192 + 64), 0x00);
}

// The data records of a HEX text, as address and bytes, and its last line.
struct Records {
  std::vector<std::pair<unsigned, std::vector<std::uint8_t>>> data;
  std::string last;
};
Records ParseRecords(const std::string& text) {
  Records out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    unsigned count = 0, address = 0, type = 0;
    std::sscanf(line.c_str(), ":%2x%4x%2x", &count, &address, &type);
    if (type != 0) {
      out.last = line;
      continue;
    }
    std::vector<std::uint8_t> bytes;
    for (unsigned i = 0; i < count; ++i) {
      unsigned b = 0;
      std::sscanf(line.c_str() + 9 + 2 * i, "%2x", &b);
      bytes.push_back(static_cast<std::uint8_t>(b));
    }
    out.data.push_back({address, bytes});
  }
  return out;
}

// A layout larger than any chip of the table's gets room of its own, keeps
// the shared bytes, and its files put the data right behind its code; a
// reader on another thread all the while never reads freed or torn memory.
TEST(ImageLayoutSwitch, ALargerChipsLayoutGrowsTheImageWhileItIsRead) {
  ImageBuffer image;
  const std::size_t before = image.Capacity();
  EXPECT_EQ(before, LargestLayout().Size());
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  FillWithPattern(image);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    unsigned sum = 0;
    while (!done.load())
      for (std::size_t i = 0; i < 16384; i += 7) sum += image.Get(i);
    EXPECT_GE(sum, 0u);
  });
  const ImageLayout larger{12288, 2048};
  image.SetLayout(larger);
  done = true;
  reader.join();
  EXPECT_GE(image.Capacity(), larger.Size());
  EXPECT_EQ(image.Size(), 14336u);
  for (std::size_t i = 0; i < 8192; ++i) ASSERT_EQ(image.Get(i), Pattern(i)) << i;
  for (std::size_t i = 8192; i < 12288; ++i) ASSERT_EQ(image.Get(i), 0x00) << i;
  for (std::size_t i = 0; i < 2048; ++i) ASSERT_EQ(image.Get(12288 + i), Pattern(8192 + i)) << i;
  image.Set(larger.Size() + 100'000, 0x01);  // past the room: not taken
  EXPECT_EQ(image.Get(larger.Size() + 100'000), 0x00);

  FillWithPattern(image);
  std::string text = ImageFileContent(image, {false, true}, true);
  const Records records = ParseRecords(text);
  ASSERT_FALSE(records.data.empty());
  EXPECT_EQ(records.data.front().first, 0x3000u);
  ImageBuffer loaded;
  loaded.SetLayout(larger);
  StatusText status;
  EXPECT_TRUE(
      ReadHexFile(Bytes(ImageFileContent(image, {true, true}, true)), loaded, 12288, status))
      << status.Get();
  for (std::size_t i = 0; i < larger.Size(); ++i) ASSERT_EQ(loaded.Get(i), Pattern(i)) << i;
  EXPECT_EQ(BinaryImageSizes(larger), (std::vector<std::size_t>{14336, 12288, 2048}));
}

struct Block {
  std::size_t from;   // image index
  std::size_t count;  // bytes
  unsigned hexBase;   // where the HEX form keeps them
};

struct SaveCase {
  const char* name;
  AreaChoice areas;
  std::vector<Block> hexBlocks;
  std::vector<Block> binaryBlocks;
};
void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

class FullChipSaveAs : public ::testing::TestWithParam<SaveCase> {};

TEST_P(FullChipSaveAs, HexFormKeepsCodeAtZeroAndDataAt2000) {
  const SaveCase& c = GetParam();
  ImageBuffer image;
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  FillWithPattern(image);
  const Records records = ParseRecords(ImageFileContent(image, c.areas, true));
  std::size_t r = 0;
  for (const Block& b : c.hexBlocks)
    for (std::size_t offset = 0; offset < b.count; offset += 16, ++r) {
      ASSERT_LT(r, records.data.size());
      ASSERT_EQ(records.data[r].first, b.hexBase + offset);
      ASSERT_EQ(records.data[r].second.size(), 16u);
      for (std::size_t i = 0; i < 16; ++i)
        ASSERT_EQ(records.data[r].second[i], Pattern(b.from + offset + i)) << b.hexBase + offset;
    }
  EXPECT_EQ(r, records.data.size());
  EXPECT_EQ(records.last, ":00000001FF");
}

TEST_P(FullChipSaveAs, BinaryFormIsTheAreasBackToBack) {
  const SaveCase& c = GetParam();
  ImageBuffer image;
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  FillWithPattern(image);
  std::string expected;
  for (const Block& b : c.binaryBlocks)
    for (std::size_t i = 0; i < b.count; ++i) expected += static_cast<char>(Pattern(b.from + i));
  EXPECT_EQ(ImageFileContent(image, c.areas, false), expected);
}

TEST_P(FullChipSaveAs, LoadWithTheSameBoxesRestoresTheSelectedAreas) {
  const SaveCase& c = GetParam();
  TempFolder folder;
  ImageBuffer saved;
  saved.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  FillWithPattern(saved);
  for (const char* name : {"image.hex", "image.bin"}) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_EQ(SaveImageFile(folder / name, c.areas, saved, error), FileResult::Done) << error;
    ImageBuffer loaded;
    loaded.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
    loaded.FillAll(kBefore);
    StatusText status;
    ASSERT_EQ(LoadImageFile(folder / name, c.areas, loaded, status), FileResult::Done)
        << status.Get();
    for (std::size_t i = 0; i < loaded.Size(); ++i) {
      const bool selected = i < 8192 ? c.areas.code : c.areas.data;
      ASSERT_EQ(loaded.Get(i), selected ? Pattern(i) : kBefore) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FullChipSaveAs,
    ::testing::Values(SaveCase{"Both",
                               {true, true},
                               {{0, 8192, 0x0000}, {8192, 2048, 0x2000}},
                               {{0, 8192, 0}, {8192, 2048, 0}}},
                      SaveCase{"CodeOnly", {true, false}, {{0, 8192, 0x0000}}, {{0, 8192, 0}}},
                      SaveCase{
                          "DataOnly", {false, true}, {{8192, 2048, 0x2000}}, {{8192, 2048, 0}}},
                      SaveCase{"Neither", {false, false}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

std::string DataRecord(unsigned address, std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  std::string out;
  WriteHexDataRecords(out, bytes.data(), count, address);
  return out;
}

struct WindowCase {
  const char* name;
  unsigned address;
  std::size_t count;
  bool loads;
  std::size_t index;  // where the first byte lands
};
void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class FullChipHexWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(FullChipHexWindows, CodeBelow2000DataTo27FFNothingElse) {
  const WindowCase& c = GetParam();
  ImageBuffer image;
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  image.FillAll(kBefore);
  StatusText status;
  status.Set("untouched");
  ImageCoverage coverage;
  const std::string text = DataRecord(c.address, c.count, 0x40) + ":00000001FF\r\n";
  EXPECT_EQ(ReadHexFile(Bytes(text), image, 8192, status, &coverage), c.loads);
  EXPECT_EQ(status.Get(), c.loads ? "untouched" : "Loading Error: Invalid adress !");
  for (std::size_t i = 0; i < image.Size(); ++i) {
    const bool stored = c.loads && i >= c.index && i < c.index + c.count;
    ASSERT_EQ(image.Get(i), stored ? 0x40 + (i - c.index) : kBefore) << i;
    ASSERT_EQ(coverage.Covers(i), stored) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FullChipHexWindows,
    ::testing::Values(WindowCase{"FirstCode", 0x0000, 16, true, 0},
                      WindowCase{"BeyondTheLimitedCode", 0x0800, 16, true, 0x0800},
                      WindowCase{"LastCode", 0x1FF0, 16, true, 0x1FF0},
                      WindowCase{"CodeRunningIntoData", 0x1FF8, 16, false, 0},
                      WindowCase{"FirstData", 0x2000, 16, true, 8192},
                      WindowCase{"TheLimitedDataAloneWindowIsPlainData", 0x2100, 4, true,
                                 8192 + 0x100},
                      WindowCase{"LastData", 0x27F0, 16, true, 8192 + 0x7F0},
                      WindowCase{"DataRunningPastTheEnd", 0x27F8, 16, false, 0},
                      WindowCase{"JustPastTheData", 0x2800, 1, false, 0},
                      WindowCase{"FarAbove", 0xFFF0, 16, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FullChipHexWindows, TheLimitedLayoutKeepsItsTwoSmallWindows) {
  ImageBuffer image;
  StatusText status;
  ImageCoverage coverage;
  const std::string text = DataRecord(0x2100, 2, 0x10) + DataRecord(0x2001, 1, 0x20);
  EXPECT_TRUE(ReadHexFile(Bytes(text), image, 2048, status, &coverage));
  EXPECT_EQ(image.Get(2048), 0x10);
  EXPECT_EQ(image.Get(2049), 0x20);
  EXPECT_EQ(coverage.CountIn(0, image.Capacity()), 2u);
  EXPECT_FALSE(ReadHexFile(Bytes(DataRecord(0x2040, 1, 0)), image, 2048, status));
}

struct BinaryCase {
  const char* name;
  AreaChoice areas;
  std::size_t fileSize;
  // Image ranges that take the file's bytes: index, file offset, count.
  std::vector<std::array<std::size_t, 3>> landings;
};
void PrintTo(const BinaryCase& c, std::ostream* os) {
  *os << c.name;
}

class FullChipBinaryLoad : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(FullChipBinaryLoad, StoresAndCoversOnlyWhatTheFileHolds) {
  const BinaryCase& c = GetParam();
  std::string file(c.fileSize, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(Pattern(i));
  ImageBuffer image;
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  image.FillAll(kBefore);
  ImageCoverage coverage;
  LoadBinaryImage(Bytes(file), c.areas, image, &coverage);
  std::vector<int> expected(image.Size(), -1);
  for (const auto& [index, from, count] : c.landings)
    for (std::size_t i = 0; i < count; ++i) expected[index + i] = Pattern(from + i);
  for (std::size_t i = 0; i < image.Size(); ++i) {
    ASSERT_EQ(image.Get(i), expected[i] < 0 ? kBefore : expected[i]) << i;
    ASSERT_EQ(coverage.Covers(i), expected[i] >= 0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FullChipBinaryLoad,
    ::testing::Values(
        BinaryCase{"BothOfAWholeImage", {true, true}, 10240, {{0, 0, 8192}, {8192, 8192, 2048}}},
        BinaryCase{"BothOfAOneKilobyteProgram", {true, true}, 1024, {{0, 0, 1024}}},
        BinaryCase{"BothEndingInData", {true, true}, 8200, {{0, 0, 8192}, {8192, 8192, 8}}},
        BinaryCase{"CodeOfALongFile", {true, false}, 10240, {{0, 0, 8192}}},
        BinaryCase{"DataFromTheFileStart", {false, true}, 10240, {{8192, 0, 2048}}},
        BinaryCase{"DataOfAShortFile", {false, true}, 100, {{8192, 0, 100}}},
        BinaryCase{"Neither", {false, false}, 10240, {}}),
    [](const auto& info) { return std::string(info.param.name); });

bool HaveSrecCat() {
  return std::system("command -v srec_cat >/dev/null 2>&1") == 0;
}

// Runs command in folder; its output goes to the failure message.
::testing::AssertionResult Shell(const TempFolder& folder, const std::string& command) {
  const std::string log = folder / "tool.log";
  const std::string line =
      "cd '" + folder.Path().string() + "' && ( " + command + " ) >'" + log + "' 2>&1";
  if (std::system(line.c_str()) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << command << "\n" << ReadFileBytes(log);
}

class FullChipSrecCat : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
  }
  TempFolder folder;
};

TEST_P(FullChipSrecCat, LoadsToTheBytesSrecCatReads) {
  ASSERT_TRUE(Shell(folder, std::string("srec_cat ") + GetParam() + " -o x.hex -intel"));
  // srec_cat itself says which bytes the file holds, the holes filled with
  // the byte a fresh image holds.
  ASSERT_TRUE(Shell(folder, "srec_cat x.hex -intel -fill 0x00 0x0000 0x2800 -o x.bin -binary"));
  const std::string expected = ReadFileBytes(folder / "x.bin");
  ASSERT_EQ(expected.size(), 0x2800u);
  ImageBuffer image;
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  StatusText status;
  ASSERT_EQ(LoadImageFile(folder / "x.hex", {true, true}, image, status), FileResult::Done)
      << status.Get();
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(image.Get(i), static_cast<std::uint8_t>(expected[i])) << "address " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Generated, FullChipSrecCat,
    ::testing::Values("-generate 0x0000 0x2800 -repeat-data 0x02 0x30 0xE4 0xF5 0x90 0x11",
                      "-generate 0x0000 0x0400 -constant 0x5A "
                      "-generate 0x1F00 0x2080 -repeat-string Torvane "
                      "-generate 0x27FF 0x2800 -constant 0xC3",
                      "-generate 0x0000 0x2800 -repeat-data 1 2 3 4 5 6 7 -line-length=75"),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(FullChipSrecCat, ReadsWhatSaveAsWrites) {
  ImageBuffer image;
  image.SetLayout(ChipModelFor(ChipId::At89s8252).WholeLayout());
  FillWithPattern(image);
  WriteFileBytes(folder / "torvane.hex", ImageFileContent(image, {true, true}, true));
  ASSERT_TRUE(Shell(folder, "srec_cat torvane.hex -intel -o torvane.bin -binary"));
  const std::string bin = ReadFileBytes(folder / "torvane.bin");
  ASSERT_EQ(bin.size(), 0x2800u);
  for (std::size_t i = 0; i < bin.size(); ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(bin[i]), Pattern(i)) << "address " << i;
}

}  // namespace
}  // namespace torvane
