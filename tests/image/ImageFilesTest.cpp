// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/ImageCoverage.h"
#include "image/ImageFiles.h"
#include "tests/support/TempFolder.h"

namespace torvane {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

constexpr std::size_t kCode = ImageBuffer::kCodeOffset;
constexpr std::size_t kData = ImageBuffer::kDataOffset;
constexpr std::uint8_t kBefore = 0xEE;

// Every byte value, 0x0A and 0x0D among them, at changing places.
void FillWithPattern(ImageBuffer& image) {
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i)
    image.Set(i, static_cast<std::uint8_t>(i * 7 + 3));
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ImageFileNames, HexFormByDotHexAnywhereInAnyCase) {
  for (const char* name : {"TEST.HEX", "test.Hex", "C:\\DATA.HEX\\IMAGE.BIN", "/tmp/a.hex.bak"})
    EXPECT_TRUE(IsHexName(name)) << name;
  for (const char* name : {"image.bin", "image.hx", "hex", "imagehex", "*.he", ""})
    EXPECT_FALSE(IsHexName(name)) << name;
}

TEST(ImageFileNames, CompilerHexNamesAtTheEndAndTheFormatOverride) {
  for (const char* name : {"fw.ihx", "FW.IHX", "build/fw.iHex", "fw.ihex"})
    EXPECT_TRUE(IsHexName(name)) << name;
  for (const char* name : {"fw.ihx.bin", "fw.ihexa", "ihx", "fw_ihx"})
    EXPECT_FALSE(IsHexName(name)) << name;
  EXPECT_TRUE(UsesHexForm("/dev/fd/63", ImageFormat::Hex));
  EXPECT_FALSE(UsesHexForm("fw.hex", ImageFormat::Binary));
  EXPECT_TRUE(UsesHexForm("fw.hex", ImageFormat::ByName));
}

TEST(LoadImageFile, CoverageTellsWhetherTheFileGaveDataForTheChosenAreas) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* content;
    AreaChoice areas;
    bool noData;
  };
  const Case cases[] = {
      {"empty.hex", "", {true, true}, true},
      {"text.hex", "no records\n", {true, true}, true},
      {"end-only.hex", ":00000001FF\n", {true, true}, true},
      {"data.hex", ":01210000A539\n", {true, false}, true},
      {"data-too.hex", ":01210000A539\n", {true, true}, false},
      {"code.hex", ":0100000001FE\n", {false, true}, true},
      {"empty.bin", "", {true, true}, true},
      {"short.bin", "x", {true, true}, false},
      {"short-data.bin", "x", {false, true}, false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(folder / c.name, c.content);
    ImageBuffer image;
    StatusText status;
    ImageCoverage covered;
    ASSERT_EQ(LoadImageFile(folder / c.name, c.areas, image, status, &covered), FileResult::Done)
        << c.name;
    EXPECT_EQ(HoldsNoDataFor(covered, c.areas, image), c.noData) << c.name;
  }
}

// Where a block of the image sits in a file.
struct Block {
  std::size_t from;
  std::size_t count;
  unsigned hexBase = 0;
};

struct BinaryLoadCase {
  const char* name;
  AreaChoice areas;
  std::size_t fileSize;
  // Bytes of the file, taken from fileOffset, that land at the image index.
  struct Landing {
    std::size_t index;
    std::size_t fileOffset;
    std::size_t count;
  };
  std::vector<Landing> landings;
};
void PrintTo(const BinaryLoadCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageBinaryLoad : public ::testing::TestWithParam<BinaryLoadCase> {};

TEST_P(ImageBinaryLoad, ReplacesOnlyTheBytesTheFileHolds) {
  const BinaryLoadCase& c = GetParam();
  std::string file(c.fileSize, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 13 + 0x0A);
  ImageBuffer image;
  image.FillAll(kBefore);
  LoadBinaryImage(Bytes(file), c.areas, image);

  ImageBuffer::Bytes expected;
  expected.fill(kBefore);
  for (const auto& l : c.landings)
    for (std::size_t i = 0; i < l.count; ++i)
      expected[l.index + i] = static_cast<std::uint8_t>(file[l.fileOffset + i]);
  const auto actual = image.Snapshot();
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i)
    ASSERT_EQ(actual[i], expected[i]) << "image byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageBinaryLoad,
    ::testing::Values(
        BinaryLoadCase{"CodeOfAWholeImage", {true, false}, 2112, {{kCode, 0, 2048}}},
        BinaryLoadCase{"CodeOfAShortFile", {true, false}, 100, {{kCode, 0, 100}}},
        BinaryLoadCase{"DataFromTheFileStart", {false, true}, 2112, {{kData, 0, 64}}},
        BinaryLoadCase{"DataOfAShortFile", {false, true}, 10, {{kData, 0, 10}}},
        BinaryLoadCase{
            "BothOfALongFile", {true, true}, 2176, {{kCode, 0, 2048}, {kData, 2048, 64}}},
        BinaryLoadCase{"BothOfAFileShorterThanCode", {true, true}, 1000, {{kCode, 0, 1000}}},
        BinaryLoadCase{
            "BothOfAFileEndingInData", {true, true}, 2060, {{kCode, 0, 2048}, {kData, 2048, 12}}},
        BinaryLoadCase{"Neither", {false, false}, 2112, {}},
        BinaryLoadCase{"EmptyFile", {true, true}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SaveCase {
  const char* name;
  AreaChoice areas;
  std::vector<Block> hexBlocks;
  std::vector<Block> binaryBlocks;
  // What Load with the same boxes brings back from each form.
  bool hexRestoresCode, hexRestoresData, binaryRestoresCode, binaryRestoresData;
};
void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

std::string HexOfBytes(const ImageBuffer::Bytes& bytes, std::size_t from, std::size_t n) {
  std::string out;
  char pair[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[from + i]);
    out += pair;
  }
  return out;
}

class ImageSaveAs : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ImageSaveAs, HexFormHoldsTheBlocksAtTheirAddresses) {
  const SaveCase& c = GetParam();
  ImageBuffer image;
  FillWithPattern(image);
  const auto bytes = image.Snapshot();
  const std::string content = ImageFileContent(image, c.areas, true);

  std::size_t at = 0;
  for (const Block& b : c.hexBlocks) {
    for (std::size_t offset = 0; offset < b.count; offset += 16, at += 45) {
      ASSERT_LE(at + 45, content.size());
      char head[10];
      std::snprintf(head, sizeof head, ":10%04X00", static_cast<unsigned>(b.hexBase + offset));
      EXPECT_EQ(content.substr(at, 9), head);
      EXPECT_EQ(content.substr(at + 9, 32), HexOfBytes(bytes, b.from + offset, 16)) << head;
      EXPECT_EQ(content.substr(at + 43, 2), "\r\n") << head;
    }
  }
  EXPECT_EQ(content.substr(at), ":00000001FF\r\n");
}

TEST_P(ImageSaveAs, BinaryFormIsTheBlocksBackToBack) {
  const SaveCase& c = GetParam();
  ImageBuffer image;
  FillWithPattern(image);
  const auto bytes = image.Snapshot();
  std::string expected;
  for (const Block& b : c.binaryBlocks)
    expected.append(reinterpret_cast<const char*>(bytes.data()) + b.from, b.count);
  EXPECT_EQ(ImageFileContent(image, c.areas, false), expected);
}

TEST_P(ImageSaveAs, LoadWithTheSameBoxesRestoresTheImage) {
  const SaveCase& c = GetParam();
  TempFolder folder;
  ImageBuffer saved;
  FillWithPattern(saved);
  for (const bool hex : {true, false}) {
    SCOPED_TRACE(hex ? "HEX form" : "binary form");
    const std::string path = folder / (hex ? "image.hex" : "image.bin");
    std::string error;
    ASSERT_EQ(SaveImageFile(path, c.areas, saved, error), FileResult::Done) << error;
    EXPECT_EQ(ReadFileBytes(path), ImageFileContent(saved, c.areas, hex));

    ImageBuffer loaded;
    loaded.FillAll(kBefore);
    StatusText status;
    status.Set("loading");
    EXPECT_EQ(LoadImageFile(path, c.areas, loaded, status), FileResult::Done);
    EXPECT_EQ(status.Get(), "loading");
    const bool code = hex ? c.hexRestoresCode : c.binaryRestoresCode;
    const bool data = hex ? c.hexRestoresData : c.binaryRestoresData;
    for (std::size_t i = 0; i < ImageBuffer::kSize; ++i) {
      const bool restored = i < kData ? code : data;
      ASSERT_EQ(loaded.Get(i), restored ? saved.Get(i) : kBefore) << "image byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    CheckBoxes, ImageSaveAs,
    ::testing::Values(SaveCase{"CodeOnly",
                               {true, false},
                               {{kCode, 2048, 0x0000}, {kData, 64, 0x2000}},
                               {{kCode, 2048}, {kData, 64}},
                               true,
                               true,
                               true,
                               false},
                      SaveCase{"DataOnly",
                               {false, true},
                               {{kData, 64, 0x2100}},
                               {{kData, 64}},
                               false,
                               true,
                               false,
                               true},
                      SaveCase{"Both",
                               {true, true},
                               {{kCode, 2048, 0x0000}, {kData, 64, 0x2000}, {kData, 64, 0x2100}},
                               {{kCode, 2048}, {kData, 64}, {kData, 64}},
                               true,
                               true,
                               true,
                               true},
                      SaveCase{"Neither", {false, false}, {}, {}, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadImageFile, RefusesWhatItCannotRead) {
  TempFolder folder;
  const std::string endless = folder / "endless.hex";
  std::filesystem::create_symlink("/dev/zero", endless);
  const std::string big = folder / "big.hex";
  WriteFileBytes(big, ":0100000001FE\n");
  std::filesystem::resize_file(big, kMaxHexFileSize + 1);
  struct Case {
    std::string path;
    FileResult result;
  };
  for (const Case& c : {Case{folder / "missing.hex", FileResult::OpenFailed},
                        Case{folder / "missing.bin", FileResult::OpenFailed},
                        Case{folder.Path().string(), FileResult::OpenFailed},
                        Case{big, FileResult::TooLarge}, Case{endless, FileResult::NotRegular}}) {
    ImageBuffer image;
    image.FillAll(kBefore);
    StatusText status;
    status.Set("loading");
    EXPECT_EQ(LoadImageFile(c.path, {true, true}, image, status), c.result) << c.path;
    EXPECT_EQ(status.Get(), "loading") << c.path;
    for (std::size_t i = 0; i < ImageBuffer::kSize; ++i) ASSERT_EQ(image.Get(i), kBefore) << c.path;
  }
}

TEST(LoadImageFile, BinaryFormReadsOnlyTheImageFromAnEndlessFile) {
  // A device without end is refused unread now; a sparse file of a gigabyte
  // stands in for it.
  TempFolder folder;
  const std::string endless = folder / "endless.bin";
  WriteFileBytes(endless, "");
  std::filesystem::resize_file(endless, std::uintmax_t{1} << 30);
  ImageBuffer image;
  image.FillAll(kBefore);
  StatusText status;
  EXPECT_EQ(LoadImageFile(endless, {true, true}, image, status), FileResult::Done);
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i) ASSERT_EQ(image.Get(i), 0x00);
}

}  // namespace
}  // namespace torvane
