// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the simulated chip's state file (--simulate FILE):
// any content is either refused with a text that names the file, or taken
// whole, and then saved again byte for byte as it was read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "clock/VirtualClock.h"
#include "sim/SimulatedChip.h"

namespace {

// The files of this process, in a folder of its own that the fuzzer's
// inputs share, removed as the process ends. In memory where the machine
// has it: saving syncs the file, which on a busy disk takes most of a run.
char folderName[] = "/dev/shm/torvane-fuzz-sim-XXXXXX";

void RemoveFolder() {
  unlink((std::string(folderName) + "/in.sim").c_str());
  rmdir(folderName);
}

const std::string& Folder() {
  static const std::string folder = [] {
    if (mkdtemp(folderName) == nullptr) {
      std::snprintf(folderName, sizeof folderName, "/tmp/torvane-fuzz-sim-XXXXXX");
      if (mkdtemp(folderName) == nullptr) std::abort();
    }
    std::atexit(RemoveFolder);
    return std::string(folderName);
  }();
  return folder;
}

bool WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

std::string ReadAll(const std::string& path) {
  std::string content;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
  }
  return content;
}

// The memory sizes a sized state file names, read as the program reads
// them; nothing for a file of the first form (or none).
struct SizedForm {
  std::size_t code, data, start;
};
std::optional<SizedForm> SizedFormOf(const std::uint8_t* data, std::size_t size) {
  constexpr char kSized[] = "TORVANE-SIM2\n";
  constexpr std::size_t kMagic = sizeof kSized - 1;
  if (size < kMagic + 8 || std::string(reinterpret_cast<const char*>(data), kMagic) != kSized)
    return std::nullopt;
  const auto sizeAt = [&](std::size_t at) {
    std::size_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | data[at + static_cast<std::size_t>(i)];
    return n;
  };
  return SizedForm{sizeAt(kMagic), sizeAt(kMagic + 4), kMagic + 8};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = Folder() + "/in.sim", out = Folder() + "/out.sim";
  if (!WriteAll(in, data, size)) std::abort();
  torvane::VirtualClock clock;
  torvane::SimulatedChip chip(clock);
  std::string error;
  if (!chip.LoadState(in, error)) {
    if (error.find(in) == std::string::npos) std::abort();
    return 0;
  }
  if (!chip.SaveState(out, error)) std::abort();
  const std::string saved = ReadAll(out);
  const auto sized = SizedFormOf(data, size);
  const std::size_t firstCode = torvane::SimulatedChip::kCodeSize;
  const std::size_t firstData = torvane::SimulatedChip::kDataSize;
  // SaveState writes the sized form only for memories larger than the first
  // form's; a sized file of smaller ones loads into those and is saved in
  // the first form.
  if (!sized || (sized->code >= firstCode && sized->data >= firstData &&
                 (sized->code != firstCode || sized->data != firstData))) {
    if (saved.size() != size ||
        saved.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
      std::abort();
  } else {
    // Every cell the file held is where it was, and what was saved loads
    // again and saves the same.
    for (std::size_t a = 0; a < sized->code; ++a)
      if (chip.Code(static_cast<unsigned>(a)) != data[sized->start + a]) std::abort();
    for (std::size_t a = 0; a < sized->data; ++a)
      if (chip.Data(static_cast<unsigned>(a)) != data[sized->start + sized->code + a]) std::abort();
    torvane::SimulatedChip again(clock);
    if (!again.LoadState(out, error) || !again.SaveState(in, error) || ReadAll(in) != saved)
      std::abort();
  }
  unlink(out.c_str());
  return 0;
}
