// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/AtomicFile.h"
#include "core/InputFile.h"
#include "image/HexFormat.h"
#include "image/ImageCoverage.h"
#include "image/StrictHex.h"

namespace torvane {
namespace {

constexpr unsigned kCodeHexBase = 0x0000;
constexpr unsigned kNewFileMode = 0666;

enum class ReadOutcome { Read, OpenFailed, NotRegular, TooLarge };

// Reads the first cap bytes of the file. With refuseLonger a file holding
// more than cap bytes is refused instead; cap + 1 bytes at most are read, so
// a file that grows while it is read cannot run the memory full. Only
// regular files are read: a FIFO would block, a device may never end.
ReadOutcome ReadFileStart(const std::string& path, std::size_t cap, bool refuseLonger,
                          std::vector<std::uint8_t>& out) {
  int fd = -1;
  switch (OpenRegularFileForReading(path, fd)) {
    case InputOpen::Opened:
      break;
    case InputOpen::NotRegular:
      return ReadOutcome::NotRegular;
    default:
      return ReadOutcome::OpenFailed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ReadOutcome::OpenFailed;
  }
  if (refuseLonger && static_cast<std::uint64_t>(st.st_size) > cap) {
    close(fd);
    return ReadOutcome::TooLarge;
  }
  const std::size_t want = refuseLonger ? cap + 1 : cap;
  out.clear();
  std::size_t chunk = 64 * 1024;
  while (out.size() < want) {
    const std::size_t have = out.size();
    out.resize(have + std::min(chunk, want - have));
    const ssize_t n = read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) {
      out.resize(have);
      continue;
    }
    if (n < 0) {
      close(fd);
      return ReadOutcome::OpenFailed;
    }
    out.resize(have + static_cast<std::size_t>(n));
    if (n == 0) break;
    chunk = std::min<std::size_t>(chunk * 2, 4u << 20);
  }
  close(fd);
  if (refuseLonger && out.size() > cap) return ReadOutcome::TooLarge;
  return ReadOutcome::Read;
}

}  // namespace

bool IsHexName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find(".hex") != std::string::npos || lower.ends_with(".ihx") ||
         lower.ends_with(".ihex");
}

bool UsesHexForm(const std::string& name, ImageFormat format) {
  return format == ImageFormat::ByName ? IsHexName(name) : format == ImageFormat::Hex;
}

void LoadBinaryImage(std::span<const std::uint8_t> content, AreaChoice areas, ImageBuffer& image,
                     ImageCoverage* coverage) {
  const ImageLayout layout = image.Layout();
  if (areas.code) {
    const std::size_t n = std::min(content.size(), layout.codeSize);
    for (std::size_t i = 0; i < n; ++i) image.Set(ImageBuffer::kCodeOffset + i, content[i]);
    if (coverage) coverage->Mark(ImageBuffer::kCodeOffset, n);
  }
  if (areas.data) {
    // With the code area the file holds it first, the data EEPROM behind it.
    const std::size_t from = areas.code ? layout.codeSize : 0;
    if (content.size() <= from) return;
    const std::size_t n = std::min(content.size() - from, layout.dataSize);
    for (std::size_t i = 0; i < n; ++i) image.Set(layout.DataOffset() + i, content[from + i]);
    if (coverage) coverage->Mark(layout.DataOffset(), n);
  }
}

std::string ImageFileContent(const ImageBuffer& image, AreaChoice areas, bool hexForm) {
  const ImageLayout layout = image.Layout();
  const std::vector<std::uint8_t> bytes = image.Contents();
  const std::uint8_t* code = bytes.data() + ImageBuffer::kCodeOffset;
  const std::uint8_t* data = bytes.data() + layout.DataOffset();
  // The limited edition writes the data EEPROM with the code, at its first
  // window, and alone at its second; a whole chip's has one place, behind
  // the code.
  const bool limited = layout.limitedEdition;
  const DataHexWindows windows = DataHexWindowsOf(layout);
  std::string out;
  if (hexForm) {
    if (areas.code) {
      WriteHexDataRecords(out, code, layout.codeSize, kCodeHexBase);
      if (limited) WriteHexDataRecords(out, data, layout.dataSize, windows.bases[0]);
    }
    if (areas.data)
      WriteHexDataRecords(out, data, layout.dataSize, windows.bases[windows.count - 1]);
    WriteHexEndRecord(out);
    return out;
  }
  const auto append = [&out](const std::uint8_t* p, std::size_t n) {
    out.append(reinterpret_cast<const char*>(p), n);
  };
  if (areas.code) {
    append(code, layout.codeSize);
    if (limited) append(data, layout.dataSize);
  }
  if (areas.data) append(data, layout.dataSize);
  return out;
}

std::vector<std::size_t> BinaryImageSizes(const ImageLayout& layout) {
  std::vector<std::size_t> sizes;
  const auto add = [&sizes](std::size_t size) {
    if (size != 0 && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
      sizes.push_back(size);
  };
  add(layout.Size());
  if (layout.limitedEdition) add(layout.Size() + layout.dataSize);
  add(layout.codeSize);
  add(layout.dataSize);
  return sizes;
}

FileResult LoadImageFile(const std::string& path, AreaChoice areas, ImageBuffer& image,
                         StatusText& status, ImageCoverage* coverage, ImageFormat format,
                         bool strictHex) {
  const bool hexForm = UsesHexForm(path, format);
  std::vector<std::uint8_t> content;
  const ReadOutcome outcome = hexForm ? ReadFileStart(path, kMaxHexFileSize, true, content)
                                      : ReadFileStart(path, image.Size(), false, content);
  if (outcome == ReadOutcome::OpenFailed) return FileResult::OpenFailed;
  if (outcome == ReadOutcome::NotRegular) return FileResult::NotRegular;
  if (outcome == ReadOutcome::TooLarge) return FileResult::TooLarge;
  if (!hexForm) {
    LoadBinaryImage(content, areas, image, coverage);
    return FileResult::Done;
  }
  if (strictHex) {
    if (const std::string problem = StrictHexProblem(content); !problem.empty()) {
      status.Set(problem);
      return FileResult::FormatError;
    }
  }
  return ReadHexFile(content, image, static_cast<unsigned>(image.CodeSize()), status, coverage)
             ? FileResult::Done
             : FileResult::FormatError;
}

CoveredCount CoveredBytes(const ImageCoverage& coverage, AreaChoice areas,
                          const ImageBuffer& image) {
  const ImageLayout layout = image.Layout();
  CoveredCount count;
  if (areas.code) {
    count.covered += coverage.CountIn(ImageBuffer::kCodeOffset, layout.codeSize);
    count.all += layout.codeSize;
  }
  if (areas.data) {
    count.covered += coverage.CountIn(layout.DataOffset(), layout.dataSize);
    count.all += layout.dataSize;
  }
  return count;
}

bool HoldsNoDataFor(const ImageCoverage& coverage, AreaChoice areas, const ImageBuffer& image) {
  return CoveredBytes(coverage, areas, image).covered == 0;
}

FileResult SaveImageFile(const std::string& path, AreaChoice areas, const ImageBuffer& image,
                         std::string& error, ImageFormat format) {
  const std::string content = ImageFileContent(image, areas, UsesHexForm(path, format));
  bool createFailed = false;
  if (WriteFileAtomically(path, content, kNewFileMode, error, &createFailed))
    return FileResult::Done;
  return createFailed ? FileResult::CreateFailed : FileResult::WriteFailed;
}

}  // namespace torvane
