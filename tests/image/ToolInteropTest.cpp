// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/HexFormat.h"
#include "image/ImageFiles.h"
#include "tests/support/TempFolder.h"

namespace torvane {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

constexpr std::uint8_t kUntouched = 0xA5;

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::uint8_t> AsBytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Files the tools work on and make, in a folder of their own.
class HexToolFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
    std::string code(2048, '\0'), data(64, '\0'), part(300, '\0');
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>(i * 7 + i / 256);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0xC0 ^ (i * 5));
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<char>(0x0A + i % 4);
    WriteFileBytes(folder / "code.bin", code);
    WriteFileBytes(folder / "data.bin", data);
    WriteFileBytes(folder / "part.bin", part);
    WriteFileBytes(folder / "tiny.c",
                   "__sfr __at(0x90) P1;\n"
                   "void main(void) {\n"
                   "  unsigned char i = 0;\n"
                   "  for (;;) P1 = i++;\n"
                   "}\n");
  }

  // Runs command in the folder; its output goes to the failure message.
  ::testing::AssertionResult Shell(const std::string& command) {
    const std::string log = folder / "tool.log";
    const std::string line =
        "cd '" + folder.Path().string() + "' && ( " + command + " ) >'" + log + "' 2>&1";
    if (std::system(line.c_str()) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << "\n" << ReadFileBytes(log);
  }

  TempFolder folder;
};

struct ToolFile {
  const char* name;
  std::vector<const char*> tools;
  const char* command;  // makes file in the folder
  const char* file;
  unsigned dataWindow;  // where the file keeps the data EEPROM, if anywhere
};
void PrintTo(const ToolFile& c, std::ostream* os) {
  *os << c.name;
}

class HexToolFiles : public HexToolFolder, public ::testing::WithParamInterface<ToolFile> {};

TEST_P(HexToolFiles, LoadToTheBytesTheToolPutThere) {
  const ToolFile& c = GetParam();
  for (const char* tool : c.tools)
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  ASSERT_TRUE(Shell(c.command));
  // The tool itself says which bytes the file holds, holes filled with the
  // byte the image is cleared to.
  const std::string window = std::to_string(c.dataWindow);
  ASSERT_TRUE(Shell(std::string("srec_cat ") + c.file +
                    " -intel -crop 0 0x800 -fill 0xA5 0 0x800 -o ref.code -binary"));
  ASSERT_TRUE(Shell(std::string("srec_cat ") + c.file + " -intel -crop " + window + " " +
                    std::to_string(c.dataWindow + 64) + " -offset -" + window +
                    " -fill 0xA5 0 0x40 -o ref.data -binary"));
  const std::string expected =
      ReadFileBytes(folder / "ref.code") + ReadFileBytes(folder / "ref.data");
  ASSERT_EQ(expected.size(), ImageBuffer::kSize);
  ASSERT_NE(expected, std::string(ImageBuffer::kSize, static_cast<char>(kUntouched)));

  const auto content = AsBytes(ReadFileBytes(folder / c.file));
  ImageBuffer image;
  image.FillAll(kUntouched);
  StatusText status;
  EXPECT_TRUE(ReadHexFile(content, image, ImageBuffer::kCodeSize, status)) << status.Get();
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i)
    ASSERT_EQ(image.Get(i), static_cast<std::uint8_t>(expected[i])) << "image byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HexToolFiles,
    ::testing::Values(
        ToolFile{"SrecCatDefault",
                 {},
                 "srec_cat code.bin -binary data.bin -binary -offset 0x2100 -o x.hex -intel",
                 "x.hex",
                 0x2100},
        ToolFile{"SrecCatBlocksOf16",
                 {},
                 "srec_cat code.bin -binary data.bin -binary -offset 0x2000 -o x.hex -intel "
                 "-Output_Block_Size 16",
                 "x.hex",
                 0x2000},
        ToolFile{"SrecCatBlocksOf64",
                 {},
                 "srec_cat code.bin -binary data.bin -binary -offset 0x2000 -o x.hex -intel "
                 "-Output_Block_Size 64",
                 "x.hex",
                 0x2000},
        ToolFile{"SrecCatBlocksOf255",
                 {},
                 "srec_cat code.bin -binary data.bin -binary -offset 0x2100 -o x.hex -intel "
                 "-Output_Block_Size 255",
                 "x.hex",
                 0x2100},
        ToolFile{"SrecCatSixteenBitAddresses",
                 {},
                 "srec_cat code.bin -binary -o x.hex -intel -address-length=2",
                 "x.hex",
                 0x2100},
        ToolFile{"SrecCatSegmentAddressesAndStart",
                 {},
                 "srec_cat code.bin -binary data.bin -binary -offset 0x2100 -o x.hex -intel "
                 "-address-length=3 -Execution_Start_Address 0x0010",
                 "x.hex",
                 0x2100},
        ToolFile{"SrecCatLinearStartAddress",
                 {},
                 "srec_cat part.bin -binary -offset 0x0123 data.bin -binary -offset 0x2000 "
                 "-o x.hex -intel -Execution_Start_Address 0x0123",
                 "x.hex",
                 0x2000},
        ToolFile{"SdccLinkerOutput", {"sdcc"}, "sdcc -mmcs51 tiny.c", "tiny.ihx", 0x2100},
        ToolFile{"SdccPackihx",
                 {"sdcc", "packihx"},
                 "sdcc -mmcs51 tiny.c && packihx tiny.ihx > tiny.hex",
                 "tiny.hex",
                 0x2100},
        ToolFile{"ObjcopyCode",
                 {"objcopy"},
                 "objcopy -I binary -O ihex code.bin x.hex",
                 "x.hex",
                 0x2100},
        ToolFile{"ObjcopyData",
                 {"objcopy"},
                 "objcopy -I binary -O ihex --change-addresses 0x2100 data.bin x.hex",
                 "x.hex",
                 0x2100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexToolFolder, SrecCatReadsWhatSaveAsWrites) {
  ImageBuffer image;
  for (std::size_t i = 0; i < ImageBuffer::kSize; ++i)
    image.Set(i, static_cast<std::uint8_t>(i * 11 + 0x0D));
  WriteFileBytes(folder / "torvane.hex", ImageFileContent(image, {true, true}, true));
  ASSERT_TRUE(Shell("srec_cat torvane.hex -intel -o torvane.bin -binary"));
  const std::string bin = ReadFileBytes(folder / "torvane.bin");
  ASSERT_EQ(bin.size(), 0x2140u);
  const auto bytes = image.Snapshot();
  for (std::size_t i = 0; i < ImageBuffer::kCodeSize; ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(bin[i]), bytes[i]) << "code byte " << i;
  for (const std::size_t window : {0x2000u, 0x2100u})
    for (std::size_t i = 0; i < ImageBuffer::kDataSize; ++i)
      ASSERT_EQ(static_cast<std::uint8_t>(bin[window + i]), bytes[ImageBuffer::kDataOffset + i])
          << "data byte " << i << " at " << window;
}

}  // namespace
}  // namespace torvane
