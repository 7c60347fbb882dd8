// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "app/LinkBackend.h"
#include "app/SettingsFile.h"
#include "core/FileTarget.h"
#include "core/InputFile.h"
#include "image/HexFormat.h"
#include "image/ImageFiles.h"

namespace torvane {
namespace {

struct OwnFile {
  std::string path;
  const char* what;
};

// The files the run itself keeps: overwriting one with an image or a trace
// would destroy the settings or the simulated chip.
std::vector<OwnFile> OwnFiles(const LaunchOptions& options) {
  std::vector<OwnFile> own{{kSettingsFileName, "the settings file"}};
  if (options.simulate) {
    const std::string state = options.simState.empty() ? DefaultSimStatePath() : options.simState;
    own.push_back({state, "the simulated chip's state file"});
    own.push_back({state + ".lock", "the simulated chip's lock file"});
  }
  return own;
}

// What name is of the run's own files, or nullptr.
const char* OwnFileNamed(const LaunchOptions& options, const std::string& name) {
  for (const OwnFile& own : OwnFiles(options))
    if (NameTheSameFile(name, own.path)) return own.what;
  return nullptr;
}

// The chip of this part name, for its other layout.
const ChipModel* ChipWithPart(std::string_view part) {
  for (const ChipModel& chip : ChipModels())
    if (chip.part == part) return &chip;
  return nullptr;
}

bool OneOf(std::span<const std::size_t> sizes, std::size_t size) {
  return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

std::string Listed(std::span<const std::size_t> sizes) {
  std::string out;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) out += i + 1 == sizes.size() ? " or " : ", ";
    out += std::to_string(sizes[i]);
  }
  return out;
}

}  // namespace

std::string BinarySizeProblem(const std::string& path, ImageLayout layout, std::string_view part,
                              AreaChoice areas) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const auto size = static_cast<std::size_t>(st.st_size);
  // A short file fills the first memory chosen from address 0, as Load
  // takes it; the rest of the image stays blank. An empty file is told as
  // one that holds no data.
  const bool codeFirst = areas.code || layout.dataSize == 0;
  const std::size_t shortLimit = codeFirst ? layout.codeSize : layout.dataSize;
  const std::string upTo = "up to " + std::to_string(shortLimit) + " bytes of " +
                           (codeFirst ? "code flash" : "data EEPROM") + " from address 0";
  if (size <= shortLimit) return "";
  if (layout.dataSize == 0)
    return path + " holds " + std::to_string(size) + " bytes, which fits no memory of the " +
           std::string(part) + ": a binary image for it holds " + upTo +
           "; this chip has no EEPROM for the rest.";
  const bool fullChip = !layout.limitedEdition;
  const std::vector<std::size_t> fits = BinaryImageSizes(layout);
  // The sizes of the chip's other layout, where it has two.
  const ChipModel* chip = ChipWithPart(part);
  std::vector<std::size_t> other;
  if (chip && chip->limitedLayout) other = BinaryImageSizes(chip->Layout(!fullChip));
  if (OneOf(fits, size)) return "";
  std::vector<std::size_t> longer;
  for (const std::size_t fit : fits)
    if (fit > shortLimit) longer.push_back(fit);
  std::string text = path + " holds " + std::to_string(size) + " bytes, which fits no memory " +
                     (fullChip ? "of the whole chip" : "without --full-chip") +
                     ": a binary image holds " + upTo + ", or " + Listed(longer) + " bytes";
  if (OneOf(other, size))
    text += fullChip ? "; " + std::to_string(size) +
                           " bytes fit the 2 KB layout: leave out "
                           "--full-chip (or give --no-full-chip)"
                     : "; " + std::to_string(size) + " bytes fit the whole chip: add --full-chip";
  return text + ".";
}

std::string LimitedLayoutBinaryNote(const std::string& path, ImageLayout layout,
                                    std::string_view part, AreaChoice areas) {
  struct stat st {};
  const ChipModel* chip = ChipWithPart(part);
  if (layout.limitedEdition || !areas.code || !chip || !chip->limitedLayout ||
      stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "";
  const auto size = static_cast<std::size_t>(st.st_size);
  const ImageLayout limited = *chip->limitedLayout;
  if (size <= limited.codeSize || !OneOf(BinaryImageSizes(limited), size)) return "";
  char from[16];
  std::snprintf(from, sizeof from, "0x%04zX", limited.codeSize);
  return "Note: " + path + " holds " + std::to_string(size) +
         " bytes, as a file of the 2 KB layout does (its EEPROM behind " +
         std::to_string(limited.codeSize) + " bytes of code): with --full-chip those bytes go to " +
         "the code flash from address " + from +
         "; leave out --full-chip to write it as it was saved.";
}

std::string LimitedLayoutHexNote(const std::string& path, const ImageCoverage& coverage,
                                 const ImageBuffer& image) {
  constexpr std::size_t kSmallData = kLimitedLayout.dataSize;
  const DataHexWindows limited = DataHexWindowsOf(kLimitedLayout);
  const std::size_t secondWindow = limited.bases[1] - limited.bases[0];  // 0x2100 less 0x2000
  // Only where a whole chip's EEPROM starts at the limited edition's first
  // window and reaches past its second copy.
  const ImageLayout layout = image.Layout();
  if (layout.limitedEdition || DataHexWindowsOf(layout).bases[0] != limited.bases[0] ||
      layout.dataSize < secondWindow + kSmallData)
    return "";
  const std::size_t data = image.DataOffset();
  const bool bothWindows = coverage.CountIn(data, kSmallData) == kSmallData &&
                           coverage.CountIn(data + secondWindow, kSmallData) == kSmallData;
  if (!bothWindows || coverage.CountIn(data, image.DataSize()) != 2 * kSmallData) return "";
  return "Note: " + path +
         " looks like a file of the 2 KB layout (its EEPROM at 0x2000 and again at 0x2100): with "
         "--full-chip the copy at 0x2100 goes to EEPROM address 0x100; leave out --full-chip to "
         "write it as it was saved.";
}

std::string OutputFileProblem(const LaunchOptions& options) {
  const std::string& file = options.file;
  if (file.empty()) return "cannot write \"\": name the file to read the chip into";
  if (const char* what = OwnFileNamed(options, file))
    return file + " is " + what + "; name another file to read the chip into";
  const FileTarget target = InspectFileTarget(file);
  switch (target.kind) {
    case FileTarget::Kind::Missing: {
      struct stat folder {};
      const std::string dir = FolderOf(target.path);
      if (stat(dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return "cannot write " + file + ": the folder " + dir + " does not exist";
      if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot write " + file + ": the folder " + dir + " is not writable (" +
               std::strerror(errno) + ")";
      return "";
    }
    case FileTarget::Kind::Regular:
    case FileTarget::Kind::HardLinked:
      return "";
    default:
      return "cannot write " + file + ": " + file + " " + RefusalReason(target);
  }
}

std::string TraceFileProblem(const LaunchOptions& options) {
  if (!options.traceFile) return "";
  const std::string& trace = *options.traceFile;
  if (!options.file.empty() && NameTheSameFile(trace, options.file))
    return "the trace file " + trace + " is the file " + options.command +
           " works on; name another trace file.";
  if (const char* what = OwnFileNamed(options, trace))
    return "the trace file " + trace + " is " + what + "; name another trace file.";
  return "";
}

std::string UnreadableSettingsNote(const std::string& settingsPath) {
  struct stat st {};
  if (stat(settingsPath.c_str(), &st) != 0 && errno == ENOENT) return "";
  int fd = -1;
  const InputOpen opened = OpenRegularFileForReading(settingsPath, fd);
  if (opened == InputOpen::Opened) {
    close(fd);
    return "";
  }
  if (opened == InputOpen::Missing) return "";
  const std::string why = opened == InputOpen::NotRegular ? "it is no regular file"
                          : errno == EISDIR               ? "it is a folder"
                                                          : std::strerror(errno);
  return "Note: " + settingsPath + " cannot be read (" + why + "); the defaults are in use.";
}

}  // namespace torvane
