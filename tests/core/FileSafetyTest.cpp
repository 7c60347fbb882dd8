// SPDX-License-Identifier: GPL-2.0-or-later
// What writing a file may replace, and what reading one may block on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsFile.h"
#include "clock/VirtualClock.h"
#include "core/AtomicFile.h"
#include "core/FileTarget.h"
#include "core/InputFile.h"
#include "core/TraceFile.h"
#include "core/VisibleText.h"
#include "image/ImageFiles.h"
#include "sim/SimulatedChip.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WithoutBlocking.h"

// Every umask call of the process is counted: saving a file must not touch
// the mask, which belongs to all threads at once.
namespace {
std::atomic<int> umaskCalls{0};
}
extern "C" mode_t umask(mode_t mask) noexcept {
  ++umaskCalls;
  using Real = mode_t (*)(mode_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "umask"));
  return real(mask);
}

// fsync and rename are logged while a test asks for it, the file a
// descriptor stands for by its name: a replaced file must reach the disk
// before the rename, and the rename must reach it after.
namespace {
std::mutex syncLogMutex;
bool syncLogging = false;
std::vector<std::string> syncLog;
void LogSync(const std::string& entry) {
  std::lock_guard lock(syncLogMutex);
  if (syncLogging) syncLog.push_back(entry);
}
}  // namespace
extern "C" int fsync(int fd) {
  char name[4096] = "";
  const ssize_t n =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
  LogSync("fsync " + std::string(name, n > 0 ? static_cast<std::size_t>(n) : 0));
  using Real = int (*)(int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
extern "C" int rename(const char* from, const char* to) noexcept {
  LogSync(std::string("rename ") + from + " " + to);
  using Real = int (*)(const char*, const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

// A disk that runs full under one file: posix_fallocate on a descriptor of
// that file (by device and inode) fails with ENOSPC once it would reach past
// the room left, after taking what fits, as a file system that runs out part
// way does. Every other file, the staging copy beside it too, is written as
// usual, so a test reaches the reservation itself.
namespace {
struct FullDisk {
  dev_t device = 0;
  ino_t inode = 0;
  off_t room = 0;  // the size the file may reach
  int reservations = 0;
};
std::mutex fullDiskMutex;
std::optional<FullDisk> fullDisk;
}  // namespace
extern "C" int posix_fallocate(int fd, off_t offset, off_t length) noexcept {
  using Real = int (*)(int, off_t, off_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_fallocate"));
  struct stat st {};
  std::unique_lock lock(fullDiskMutex);
  if (!fullDisk || fstat(fd, &st) != 0 || st.st_dev != fullDisk->device ||
      st.st_ino != fullDisk->inode)
    return real(fd, offset, length);
  ++fullDisk->reservations;
  if (offset + length <= fullDisk->room) return real(fd, offset, length);
  if (st.st_size < fullDisk->room && ftruncate(fd, fullDisk->room) != 0) return errno;
  return ENOSPC;
}

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunUnprivileged;
using testing::TempFolder;
using testing::WriteFileBytes;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode;
}

// Targets that are not ours to replace: each is refused, stays what it was,
// and the reason names it.
struct ForeignTarget {
  const char* name;
  void (*make)(const std::string& path);
  const char* reason;
};
void PrintTo(const ForeignTarget& t, std::ostream* os) {
  *os << t.name;
}

class ForeignTargets : public ::testing::TestWithParam<ForeignTarget> {};

TEST_P(ForeignTargets, AreRefusedAndLeftAsTheyWere) {
  TempFolder folder;
  const std::string path = folder / "target";
  GetParam().make(path);
  if (!fs::exists(fs::symlink_status(path))) GTEST_SKIP() << "making a device node needs root";
  const mode_t before = ModeOf(path);
  std::string error;
  bool createFailed = false;
  EXPECT_FALSE(WriteFileAtomically(path, "new bytes", 0666, error, &createFailed));
  EXPECT_TRUE(createFailed) << "nothing was written";
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(ModeOf(path), before) << "the target keeps its kind and mode";
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(folder.Path()))
    entries += e.path().extension() == ".node" ? 0 : 1;
  EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Write, ForeignTargets,
    ::testing::Values(
        ForeignTarget{
            "CharacterDevice",
            [](const std::string& p) { testing::MakeDeviceNode(p, testing::kNullDevice); },
            "device, FIFO or socket"},
        ForeignTarget{"LinkToACharacterDevice",
                      [](const std::string& p) {
                        if (testing::MakeDeviceNode(p + ".node", testing::kNullDevice))
                          fs::create_symlink(p + ".node", p);
                      },
                      "device, FIFO or socket"},
        ForeignTarget{"Fifo", [](const std::string& p) { mkfifo(p.c_str(), 0666); },
                      "device, FIFO or socket"},
        ForeignTarget{"LinkToAnOpenPipe",
                      [](const std::string& p) {
                        // As /proc/self/fd/1 is when the output goes to a pipe.
                        static int ends[2] = {-1, -1};
                        if (ends[1] < 0 && pipe(ends) != 0) return;
                        fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), p);
                      },
                      "device, FIFO or socket"},
        ForeignTarget{"DanglingLink",
                      [](const std::string& p) { fs::create_symlink(p + ".missing", p); },
                      "link to a file that does not exist"},
        ForeignTarget{"ReadOnlyFile",
                      [](const std::string& p) {
                        WriteFileBytes(p, "protected");
                        chmod(p.c_str(), 0444);
                      },
                      "read-only"},
        ForeignTarget{"Folder", [](const std::string& p) { fs::create_directory(p); }, "folder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnFiles, ReadOnlyFileIsKeptEvenWhenTheFolderIsWritable) {
  // The file is root's (or ours) and writable by its owner only; the folder
  // lets anyone create files. An unprivileged user could rename over it.
  TempFolder folder;
  chmod(folder.Path().c_str(), 0777);
  const std::string path = folder / "theirs.hex";
  WriteFileBytes(path, "protected");
  chmod(path.c_str(), geteuid() == 0 ? 0644 : 0444);
  EXPECT_TRUE(RunUnprivileged([&] {
    std::string error;
    return !WriteFileAtomically(path, "new", 0666, error) &&
           error.find("read-only") != std::string::npos;
  }));
  EXPECT_EQ(ReadFileBytes(path), "protected");
}

TEST(OwnFiles, LinkedFilesGetTheBytesAndKeepTheirLinks) {
  TempFolder folder;
  const std::string file = folder / "real.hex";
  const std::string symlink = folder / "link.hex";
  const std::string hardlink = folder / "other-name.hex";
  WriteFileBytes(file, "old");
  fs::create_symlink(file, symlink);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(symlink, "through the link", 0666, error)) << error;
  EXPECT_TRUE(fs::is_symlink(symlink));
  EXPECT_EQ(ReadFileBytes(file), "through the link");

  fs::create_hard_link(file, hardlink);
  struct stat before {};
  stat(file.c_str(), &before);
  ASSERT_TRUE(WriteFileAtomically(hardlink, "both names", 0666, error)) << error;
  EXPECT_EQ(ReadFileBytes(file), "both names");
  struct stat after {};
  stat(file.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(after.st_nlink, 2u);
}

TEST(OwnFiles, ReplacedFileKeepsModeOwnerAndGroup) {
  TempFolder folder;
  const std::string path = folder / "kept.hex";
  WriteFileBytes(path, "old");
  chmod(path.c_str(), 0640);
  // Root can give the file away and must give the new one the same owner.
  const uid_t owner = geteuid() == 0 ? testing::kNobody : geteuid();
  const gid_t group = geteuid() == 0 ? testing::kNobody : getegid();
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "new", 0666, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(ReadFileBytes(path), "new");
}

TEST(OwnFiles, NewFileGetsTheModeLessTheMaskWithoutTouchingTheMask) {
  TempFolder folder;
  const mode_t old = ::umask(027);
  const int callsBefore = umaskCalls.load();
  std::string error;
  const bool saved = WriteFileAtomically(folder / "8252.ini", "12345678", 0660, error);
  const int calls = umaskCalls.load() - callsBefore;
  ::umask(old);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(ModeOf(folder / "8252.ini") & 07777, 0640u);
  EXPECT_EQ(calls, 0) << "the process-wide mask was changed while saving";
}

TEST(OwnFiles, TemporaryFileIsNamedAfterItsTarget) {
  TempFolder folder;
  std::string temp;
  const int fd = CreateTempFileBeside(folder / "fw.hex", 0600, temp);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string prefix = folder / ".fw.hex.torvane-";
  EXPECT_EQ(temp.rfind(prefix, 0), 0u) << temp;
  EXPECT_EQ(temp.size(), prefix.size() + 6) << temp;
}

TEST(OwnFiles, EveryNameTheFolderAllowsCanBeWritten) {
  TempFolder folder;
  const long longest = pathconf(folder.Path().c_str(), _PC_NAME_MAX);
  for (const long length : {249L, longest}) {
    const std::string path = folder / std::string(static_cast<std::size_t>(length), 'n');
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(path, "image", 0666, error)) << length << ": " << error;
    EXPECT_EQ(ReadFileBytes(path), "image") << length;
    auto trace = TraceFile::Open(path, error);
    ASSERT_TRUE(trace) << length << ": " << error;
    trace->Append("trace", 5);
    trace->Finish();
    EXPECT_TRUE(trace->Error().empty()) << length << ": " << trace->Error();
    EXPECT_EQ(ReadFileBytes(path), "trace") << length;
    fs::remove(path);
  }
  EXPECT_TRUE(fs::is_empty(folder.Path())) << "no temporary file left behind";
}

// The new file reaches the disk before it is renamed into place, and the
// rename reaches it after: a power loss leaves the old file or the new one,
// never an empty one.
TEST(OwnFiles, ReplacementIsSyncedBeforeAndAfterItsRename) {
  TempFolder folder;
  const std::string path = folder / "fw.hex";
  WriteFileBytes(path, "old");
  const auto logged = [&](auto replace) {
    {
      std::lock_guard lock(syncLogMutex);
      syncLog.clear();
      syncLogging = true;
    }
    replace();
    std::lock_guard lock(syncLogMutex);
    syncLogging = false;
    return syncLog;
  };
  const auto replaceFile = [&] {
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(path, "new", 0666, error)) << error;
  };
  const auto replaceTrace = [&] {
    std::string error;
    auto trace = TraceFile::Open(path, error);
    ASSERT_TRUE(trace) << error;
    trace->Append("trace", 5);
    trace->Finish();
  };
  for (const auto& log : {logged(replaceFile), logged(replaceTrace)}) {
    ASSERT_GE(log.size(), 3u) << ::testing::PrintToString(log);
    const std::string temp = log[1].substr(std::string("rename ").size(),
                                           log[1].find(' ', 7) - std::string("rename ").size());
    EXPECT_EQ(log[0], "fsync " + temp) << "the new file first";
    EXPECT_EQ(log[1], "rename " + temp + " " + path);
    EXPECT_EQ(log[2], "fsync " + folder.Path().string()) << "then the folder";
  }
}

// A file with other names is written in place; a file-size limit (which
// stops the staging copy beside it) or a full disk under the file itself
// (which only the reservation before the first byte is overwritten meets)
// must not leave it cut short, or longer, under all of its names, whether
// an image or a trace is written to it. Bytes that fit reach every name.
TEST(OwnFiles, LinkedFileKeepsItsBytesWhenTheNewOnesDoNotFit) {
  struct Writer {
    const char* name;
    std::function<bool(const std::string&, const std::string&, std::string&)> write;
  };
  const Writer writers[] = {
      {"image", [](const std::string& path, const std::string& bytes,
                   std::string& error) { return WriteFileAtomically(path, bytes, 0666, error); }},
      {"trace",
       [](const std::string& path, const std::string& bytes, std::string& error) {
         auto trace = TraceFile::Open(path, error);
         if (!trace) return false;
         trace->Append(bytes.data(), bytes.size());
         trace->Finish();
         error = trace->Error();
         return error.empty();
       }},
  };
  struct Shortage {
    const char* name;
    bool sizeLimit;  // else the disk under the original runs full
    const char* reason;
  };
  const Shortage shortages[] = {
      {"file-size limit", true, "File too large"},
      {"full disk", false, "No space left on device"},
  };
  for (const Writer& w : writers) {
    for (const Shortage& s : shortages) {
      const std::string what = std::string(w.name) + ", " + s.name;
      TempFolder folder;
      const std::string file = folder / "fw.bin";
      const std::string old(3000, 'o');
      WriteFileBytes(file, old);
      fs::create_hard_link(file, folder / "other-name.bin");
      struct stat st {};
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      std::string error;
      bool written = true;
      int reservations = 0;
      if (s.sizeLimit) {
        testing::FileSizeLimit limit(4096);
        written = w.write(file, std::string(10240, 'n'), error);
      } else {
        {
          std::lock_guard lock(fullDiskMutex);
          fullDisk = FullDisk{st.st_dev, st.st_ino, 4096};
        }
        written = w.write(file, std::string(10240, 'n'), error);
        std::lock_guard lock(fullDiskMutex);
        reservations = fullDisk->reservations;
        fullDisk.reset();
      }
      EXPECT_FALSE(written) << what;
      EXPECT_NE(error.find(s.reason), std::string::npos) << what << ": " << error;
      if (!s.sizeLimit) {
        EXPECT_EQ(reservations, 1) << what << ": the space was asked for once";
      }
      EXPECT_EQ(ReadFileBytes(file), old) << what;
      EXPECT_EQ(ReadFileBytes(folder / "other-name.bin"), old) << what;
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.Path())) ++entries;
      EXPECT_EQ(entries, 2u) << what << ": no temporary file left behind";

      ASSERT_TRUE(w.write(file, std::string(2000, 'n'), error)) << what << ": " << error;
      EXPECT_EQ(ReadFileBytes(folder / "other-name.bin"), std::string(2000, 'n')) << what;
    }
  }
}

TEST(OwnFiles, SettingsAreNotStoredOverAReadOnlyFile) {
  TempFolder folder;
  const std::string path = folder / "8252.ini";
  WriteFileBytes(path, "ABCDEFGH");
  chmod(path.c_str(), 0444);
  std::string error;
  EXPECT_FALSE(SaveSettingsFile(path, Settings::kDefaults, error));
  EXPECT_EQ(ReadFileBytes(path), "ABCDEFGH");
}

// Reading a FIFO must neither block nor read: each reader refuses it at once.
// Should a reader block, the test opens the other end to free it and fails.
TEST(Inputs, FifoIsRefusedWithoutBlocking) {
  TempFolder folder;
  const std::string fifo = folder / "pipe.hex";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const auto withoutHanging = [&](auto read) { return testing::WithoutBlockingOn(fifo, read); };
  EXPECT_TRUE(withoutHanging([&] {
    ImageBuffer image;
    StatusText status;
    return LoadImageFile(fifo, {true, true}, image, status) == FileResult::NotRegular;
  }));
  EXPECT_TRUE(withoutHanging([&] {
    return LoadSettingsFile(fifo, 0x42) == SettingsFromContent({}, 0x42);
  })) << "a FIFO as 8252.ini counts as missing";
  EXPECT_TRUE(withoutHanging([&] {
    VirtualClock clock;
    SimulatedChip chip(clock);
    std::string error;
    return !chip.LoadState(fifo, error) && error.find("not a regular file") != std::string::npos;
  }));
  int fd = -1;
  EXPECT_EQ(OpenRegularFileForReading(folder.Path().string(), fd), InputOpen::Failed)
      << "a folder cannot be opened, as before";
}

TEST(Inputs, RegularFileReadsAndBlocksAsUsual) {
  TempFolder folder;
  const std::string path = folder / "fw.bin";
  WriteFileBytes(path, "xy");
  int fd = -1;
  ASSERT_EQ(OpenRegularFileForReading(path, fd), InputOpen::Opened);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
}

TEST(Trace, DevicesAreWrittenAsTheyAreAndFailuresAreKept) {
  TempFolder folder;
  std::string error;
  const std::string node = folder / "full";
  if (testing::MakeDeviceNode(node, testing::kFullDevice)) {
    auto full = TraceFile::Open(node, error);
    ASSERT_TRUE(full) << error;
    full->Append("1.000 W 378 80\n", 15);
    EXPECT_NE(full->Error().find("No space left on device"), std::string::npos) << full->Error();
    full.reset();
    EXPECT_TRUE(fs::is_character_file(node)) << "a device is written, never replaced";
  }

  const std::string path = folder / "trace.txt";
  WriteFileBytes(path, "old trace");
  auto regular = TraceFile::Open(path, error);
  ASSERT_TRUE(regular) << error;
  regular->Append("new\n", 4);
  EXPECT_EQ(ReadFileBytes(path), "old trace") << "in place only when finished";
  regular->Finish();
  EXPECT_EQ(ReadFileBytes(path), "new\n");
  EXPECT_TRUE(regular->Error().empty());
}

TEST(Names, ControlCharactersAreShownEscaped) {
  EXPECT_EQ(VisibleText("a\x1b[2Jb\nc\td\re\x01\x7f.hex"), "a\\e[2Jb\\nc\\td\\re\\x01\\x7F.hex");
  EXPECT_EQ(VisibleText("Grüße C:\\DATA.HEX"), "Grüße C:\\DATA.HEX");
}

TEST(Names, SameFileByInodeOrPlace) {
  TempFolder folder;
  const std::string a = folder / "fw.hex";
  WriteFileBytes(a, "x");
  fs::create_symlink(a, folder / "link.hex");
  EXPECT_TRUE(NameTheSameFile(a, folder / "link.hex"));
  EXPECT_TRUE(NameTheSameFile(a, folder.Path().string() + "/./fw.hex"));
  EXPECT_TRUE(NameTheSameFile(
      folder / "new.hex",
      folder.Path().string() + "/../" + folder.Path().filename().string() + "/new.hex"));
  EXPECT_FALSE(NameTheSameFile(a, folder / "new.hex"));
}

}  // namespace
}  // namespace torvane
