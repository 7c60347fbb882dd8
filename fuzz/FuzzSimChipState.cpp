// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the simulated chip's state file (--simulate FILE):
// any content is either refused with a text that names the file, or taken
// whole, and then saved again byte for byte as it was read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  if (saved.size() != size ||
      saved.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
    std::abort();
  unlink(out.c_str());
  return 0;
}
