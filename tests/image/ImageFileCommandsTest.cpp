// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "image/HexFormat.h"
#include "image/ImageFiles.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingInterface.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WithoutBlocking.h"

namespace torvane {
namespace {

using testing::ReadFileBytes;
using testing::RecordingInterface;
using testing::TempFolder;
using testing::WriteFileBytes;
using Calls = std::vector<std::string>;

class ImageFileCommandsTest : public ::testing::Test {
 protected:
  ImageFileCommandsTest() {
    image.FillAll(0xEE);
    status.Set("earlier text");
  }

  void ExpectImageUnchanged() {
    for (std::size_t i = 0; i < ImageBuffer::kSize; ++i) ASSERT_EQ(image.Get(i), 0xEE) << i;
  }

  RecordingInterface ui;
  ImageBuffer image;
  StatusText status;
  ImageFileCommands files{ui, image, status};
  TempFolder folder;
};

TEST_F(ImageFileCommandsTest, CancelEndsBothCommandsQuietly) {
  unsigned announced = 0;
  const auto listener = image.Changes().Subscribe([&] { ++announced; });
  ui.chosenFile.reset();
  files.LoadBuffer();
  files.SaveBufferAs();
  EXPECT_EQ(ui.Calls(), (Calls{"load dialog: *.hex", "save dialog: *.hex"}));
  EXPECT_EQ(status.Get(), "earlier text");
  ExpectImageUnchanged();
  image.Changes().Unsubscribe(listener);
  EXPECT_EQ(announced, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(ImageFileCommandsTest, EveryDialogStartsFromThePatternAndTheChosenNameIsKept) {
  ui.chosenFile = folder / "first.bin";
  files.LoadBuffer();
  EXPECT_EQ(files.ImageFileName, *ui.chosenFile);
  ui.chosenFile = folder / "second.hex";
  files.SaveBufferAs();
  EXPECT_EQ(files.ImageFileName, *ui.chosenFile);
  EXPECT_EQ(ui.CallsStartingWith("save dialog: "), Calls{"save dialog: *.hex"});
}

// The loaded bytes are announced by the image, for a viewer to show.
TEST_F(ImageFileCommandsTest, LoadKeepsItsTextAndTheImageAnnouncesTheBytes) {
  const std::string path = folder / "image.hex";
  WriteFileBytes(path, ":03000000010203F7\r\n:00000001FF\r\n");
  ui.chosenFile = path;
  const std::string loading = "status: Loading file " + path + "...";
  unsigned announced = 0;
  const auto listener = image.Changes().Subscribe([&] { ++announced; });
  files.LoadBuffer();
  image.Changes().Unsubscribe(listener);
  EXPECT_EQ(ui.Calls(), (Calls{"load dialog: *.hex", loading, loading}));
  EXPECT_GT(announced, 0u);
  EXPECT_EQ(image.Get(0), 0x01);
  EXPECT_EQ(image.Get(2), 0x03);
  EXPECT_EQ(image.Get(3), 0xEE);
}

struct LoadFailure {
  const char* name;
  const char* file;     // written to the folder unless empty
  const char* content;  // nullptr: no such file
  bool large;           // grown past the HEX size limit
  const char* shown;
};
void PrintTo(const LoadFailure& c, std::ostream* os) {
  *os << c.name;
}

class ImageLoadFailures : public ImageFileCommandsTest,
                          public ::testing::WithParamInterface<LoadFailure> {};

// A file that cannot be loaded changes no byte, so nothing is announced.
TEST_P(ImageLoadFailures, ReplaceTheLoadingTextAndLeaveTheImageAlone) {
  const LoadFailure& c = GetParam();
  const std::string path = folder / c.file;
  if (c.content) WriteFileBytes(path, c.content);
  if (c.large) std::filesystem::resize_file(path, kMaxHexFileSize + 1);
  unsigned announced = 0;
  const auto listener = image.Changes().Subscribe([&] { ++announced; });
  ui.chosenFile = path;
  files.LoadBuffer();
  image.Changes().Unsubscribe(listener);
  EXPECT_EQ(ui.Calls(), (Calls{"load dialog: *.hex", "status: Loading file " + path + "...",
                               std::string("status: ") + c.shown}));
  EXPECT_EQ(status.Get(), c.shown);
  ExpectImageUnchanged();
  EXPECT_EQ(announced, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Load, ImageLoadFailures,
    ::testing::Values(LoadFailure{"MissingFile", "missing.bin", nullptr, false,
                                  "Error opening file !!!"},
                      LoadFailure{"HexError", "bad.hex", ":03000000010203F8\r\n", false,
                                  "Loading Error: Invalid checksum !"},
                      LoadFailure{"TooLarge", "big.hex", ":03000000010203F7\r\n", true,
                                  "Loading Error: File too large !"}),
    [](const auto& info) { return std::string(info.param.name); });

// The size limit itself is still a file Load takes: only a byte more is refused.
TEST_F(ImageFileCommandsTest, HexFileOfExactlyTheSizeLimitLoads) {
  const std::string path = folder / "cap.hex";
  std::string content = ":03000000010203F7\r\n";
  content.resize(16u << 20, '\n');
  WriteFileBytes(path, content);
  ui.chosenFile = path;
  files.LoadBuffer();
  EXPECT_EQ(status.Get(), "Loading file " + path + "...");
  EXPECT_EQ(image.Get(0), 0x01);
  EXPECT_EQ(image.Get(2), 0x03);
}

// The status keeps the whole path, multi-byte characters included, and says
// where the name sits so that a narrow status bar can keep its end in view.
TEST_F(ImageFileCommandsTest, LongPathStaysWholeInTheStatus) {
  std::filesystem::path deep = folder.Path();
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  deep /= "\xc3\xa4\xc3\xb6\xc3\xbc";  // three two-byte letters
  std::filesystem::create_directories(deep);
  const std::string path = (deep / "image.hex").string();
  ASSERT_GT(path.size(), 300u);
  WriteFileBytes(path, ":0100000042BD\n");
  ui.chosenFile = path;
  files.LoadBuffer();
  EXPECT_EQ(status.Get(), "Loading file " + path + "...");
  EXPECT_EQ(status.Name().begin, 13u);
  EXPECT_EQ(status.Name().length, path.size());
  EXPECT_EQ(ui.CallsStartingWith("status: "), (Calls{"status: Loading file " + path + "...",
                                                     "status: Loading file " + path + "..."}));
  EXPECT_EQ(files.ImageFileName, path);
  EXPECT_EQ(image.Get(0), 0x42);
}

TEST_F(ImageFileCommandsTest, SaveWritesTheCheckedAreasAndTellsSo) {
  const std::string path = folder / "out.hex";
  ui.chosenFile = path;
  ui.codeChecked = false;
  ui.dataChecked = true;
  image.Set(2048, 0x01);
  image.Set(2111, 0x7F);
  files.SaveBufferAs();
  EXPECT_EQ(ui.Calls(), (Calls{"save dialog: *.hex", "status: Saving Buffer complete..."}));
  // The data EEPROM alone sits at 0x2100, sixteen bytes a record.
  EXPECT_EQ(ReadFileBytes(path),
            ":1021000001EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEDC\r\n"
            ":10211000EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEDF\r\n"
            ":10212000EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEECF\r\n"
            ":10213000EEEEEEEEEEEEEEEEEEEEEEEEEEEEEE7F2E\r\n"
            ":00000001FF\r\n");
}

struct CreateFailure {
  const char* name;
  const char* target;  // inside the folder
  bool readOnlyFolder;
};
void PrintTo(const CreateFailure& c, std::ostream* os) {
  *os << c.name;
}

class ImageCreateFailures : public ImageFileCommandsTest,
                            public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(ImageCreateFailures, ShowTheBoxAndLeaveTheStatusBar) {
  const CreateFailure& c = GetParam();
  ui.chosenFile = folder / c.target;
  // Names that are not ours to replace.
  if (std::string(c.name) == "Fifo") mkfifo(ui.chosenFile->c_str(), 0666);
  if (std::string(c.name) == "ReadOnlyFile") {
    WriteFileBytes(*ui.chosenFile, "kept");
    chmod(ui.chosenFile->c_str(), 0444);
  }
  const Calls expected{"save dialog: *.hex", "error box: ERROR: Unable to create file !"};
  if (c.readOnlyFolder) {
    // Root writes into read-only folders: the save runs as nobody then.
    chmod(folder.Path().c_str(), 0555);
    EXPECT_TRUE(testing::RunUnprivileged([&] {
      files.SaveBufferAs();
      return ui.Calls() == expected && status.Get() == "earlier text";
    }));
    chmod(folder.Path().c_str(), 0755);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    return;
  }
  files.SaveBufferAs();
  EXPECT_EQ(ui.Calls(), expected);
  EXPECT_EQ(status.Get(), "earlier text");
}

INSTANTIATE_TEST_SUITE_P(Save, ImageCreateFailures,
                         ::testing::Values(CreateFailure{"MissingFolder", "none/out.hex", false},
                                           CreateFailure{"ReadOnlyFolder", "out.hex", true},
                                           CreateFailure{"Fifo", "pipe.hex", false},
                                           CreateFailure{"ReadOnlyFile", "kept.hex", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFileCommandsTest, LoadRefusesAFifoAtOnceAndShowsNamesEscaped) {
  const std::string fifo = folder / "a\x1b[2Jb\n.hex";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ui.chosenFile = fifo;
  testing::WithoutBlockingOn(fifo, [&] { files.LoadBuffer(); });
  const std::string shown = "Loading file " + folder.Path().string() + "/a\\e[2Jb\\n.hex...";
  EXPECT_EQ(ui.Calls(), (Calls{"load dialog: *.hex", "status: " + shown,
                               "status: Loading Error: Not a regular file !"}));
  ExpectImageUnchanged();
}

TEST_F(ImageFileCommandsTest, FailedWriteIsToldAndKeepsTheOldFile) {
  const std::string path = folder / "out.hex";
  WriteFileBytes(path, "old contents");
  ui.chosenFile = path;
  {
    testing::FileSizeLimit limit(1000);
    files.SaveBufferAs();
  }
  EXPECT_EQ(ui.Calls(), (Calls{"save dialog: *.hex", "status: Saving Error: Can't write file !"}));
  EXPECT_EQ(ReadFileBytes(path), "old contents");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path()))
    ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

}  // namespace
}  // namespace torvane
