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

namespace torvane {
namespace {

constexpr unsigned kCodeHexBase = 0x0000;
constexpr unsigned kDataAfterCodeHexBase = 0x2000;
constexpr unsigned kDataAloneHexBase = 0x2100;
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
                     ImageCoverage* covered) {
  const auto store = [&](std::size_t index, std::uint8_t value) {
    image.Set(index, value);
    if (covered) covered->set(index);
  };
  if (areas.code) {
    const std::size_t n = std::min(content.size(), ImageBuffer::kCodeSize);
    for (std::size_t i = 0; i < n; ++i) store(ImageBuffer::kCodeOffset + i, content[i]);
  }
  if (areas.data) {
    // With the code area the file holds it first, the data EEPROM behind it.
    const std::size_t from = areas.code ? ImageBuffer::kCodeSize : 0;
    if (content.size() <= from) return;
    const std::size_t n = std::min(content.size() - from, ImageBuffer::kDataSize);
    for (std::size_t i = 0; i < n; ++i) store(ImageBuffer::kDataOffset + i, content[from + i]);
  }
}

std::string ImageFileContent(const ImageBuffer& image, AreaChoice areas, bool hexForm) {
  const ImageBuffer::Bytes bytes = image.Snapshot();
  const std::uint8_t* code = bytes.data() + ImageBuffer::kCodeOffset;
  const std::uint8_t* data = bytes.data() + ImageBuffer::kDataOffset;
  std::string out;
  if (hexForm) {
    if (areas.code) {
      WriteHexDataRecords(out, code, ImageBuffer::kCodeSize, kCodeHexBase);
      WriteHexDataRecords(out, data, ImageBuffer::kDataSize, kDataAfterCodeHexBase);
    }
    if (areas.data) WriteHexDataRecords(out, data, ImageBuffer::kDataSize, kDataAloneHexBase);
    WriteHexEndRecord(out);
    return out;
  }
  const auto append = [&out](const std::uint8_t* p, std::size_t n) {
    out.append(reinterpret_cast<const char*>(p), n);
  };
  if (areas.code) {
    append(code, ImageBuffer::kCodeSize);
    append(data, ImageBuffer::kDataSize);
  }
  if (areas.data) append(data, ImageBuffer::kDataSize);
  return out;
}

FileResult LoadImageFile(const std::string& path, AreaChoice areas, ImageBuffer& image,
                         StatusText& status, ImageFormat format, ImageCoverage* covered) {
  const bool hexForm = UsesHexForm(path, format);
  std::vector<std::uint8_t> content;
  const ReadOutcome outcome = hexForm ? ReadFileStart(path, kMaxHexFileSize, true, content)
                                      : ReadFileStart(path, ImageBuffer::kSize, false, content);
  if (outcome == ReadOutcome::OpenFailed) return FileResult::OpenFailed;
  if (outcome == ReadOutcome::NotRegular) return FileResult::NotRegular;
  if (outcome == ReadOutcome::TooLarge) return FileResult::TooLarge;
  if (!hexForm) {
    LoadBinaryImage(content, areas, image, covered);
    return FileResult::Done;
  }
  return ReadHexFile(content, image, ImageBuffer::kCodeSize, status, covered)
             ? FileResult::Done
             : FileResult::FormatError;
}

bool HoldsNoDataFor(const ImageCoverage& covered, AreaChoice areas) {
  const auto any = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      if (covered.test(i)) return true;
    return false;
  };
  return !(areas.code && any(ImageBuffer::kCodeOffset, ImageBuffer::kCodeSize)) &&
         !(areas.data && any(ImageBuffer::kDataOffset, ImageBuffer::kDataSize));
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
