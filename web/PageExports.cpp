// SPDX-License-Identifier: GPL-2.0-or-later
// What the page's script calls: one function per button and a few to read
// the image and the tables. Numbers and byte buffers cross as plain values;
// the jobs that wait are called with ccall's async option.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "chip/BitTimings.h"
#include "core/ChipModel.h"
#include "port/bridge/BridgeBoards.h"
#include "web/PageSession.h"

namespace torvane {
namespace {

PageSession& Session() {
  static PageSession session;
  return session;
}

// The control flags of the page, one bit each.
enum ChoiceBit : unsigned {
  kCode = 1,
  kData = 2,
  kErase = 4,
  kProtect = 8,
  kFast = 16,
  kConfirm = 32,
  kFullChip = 64,
};

PageChoices ChoicesFrom(const char* chip, unsigned flags, unsigned crystalHz) {
  PageChoices c;
  c.chip = ChipModelNamed(chip);  // "auto" names none
  c.code = flags & kCode;
  c.data = flags & kData;
  c.erase = flags & kErase;
  c.protect = flags & kProtect;
  c.confirm = flags & kConfirm;
  c.fullChip = flags & kFullChip;
  c.pace.fast = flags & kFast;
  c.pace.crystalHz = std::clamp(crystalHz, kMinCrystalHz, kMaxCrystalHz);
  return c;
}

std::string& Text() {
  static std::string text;
  return text;
}

std::vector<std::uint8_t>& Bytes() {
  static std::vector<std::uint8_t> bytes;
  return bytes;
}

std::vector<std::uint8_t>& ImageCopy() {
  static std::vector<std::uint8_t> bytes;
  return bytes;
}

}  // namespace
}  // namespace torvane

using namespace torvane;

extern "C" {

EMSCRIPTEN_KEEPALIVE int torvane_simulate() {
  return Session().UseSimulatedChip() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int torvane_connect() {
  return Session().ConnectBridge() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void torvane_disconnect() {
  Session().Disconnect();
}

EMSCRIPTEN_KEEPALIVE int torvane_run(int command, const char* chip, unsigned flags,
                                     unsigned crystalHz) {
  return Session().Run(static_cast<PageCommand>(command), ChoicesFrom(chip, flags, crystalHz));
}

EMSCRIPTEN_KEEPALIVE int torvane_install() {
  return Session().InstallFirmware();
}

EMSCRIPTEN_KEEPALIVE void torvane_stop() {
  Session().Stop();
}

EMSCRIPTEN_KEEPALIVE int torvane_busy() {
  return Session().Busy() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void torvane_select_layout(const char* chip, unsigned flags) {
  Session().SelectLayout(ChipModelNamed(chip), flags & kFullChip);
}

EMSCRIPTEN_KEEPALIVE int torvane_load(const char* name, const std::uint8_t* data, int length,
                                      const char* chip, unsigned flags) {
  const std::vector<std::uint8_t> bytes(data, data + length);
  return Session().Load(name, bytes, ChoicesFrom(chip, flags, 0));
}

// The saved file's bytes, then their count from torvane_bytes_size.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* torvane_save(int hex, const char* chip, unsigned flags) {
  Bytes() = Session().Save(hex != 0, ChoicesFrom(chip, flags, 0));
  return Bytes().data();
}

EMSCRIPTEN_KEEPALIVE int torvane_bytes_size() {
  return static_cast<int>(Bytes().size());
}

// The simulated chip's state file, for the page to keep in the browser's
// storage, and to put back before the simulated chip is used.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* torvane_sim_state() {
  Bytes().clear();
  if (std::FILE* f = std::fopen(kSimStatePath, "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) Bytes().push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  return Bytes().data();
}

EMSCRIPTEN_KEEPALIVE void torvane_put_sim_state(const std::uint8_t* data, int length) {
  mkdir("/torvane", 0700);
  if (std::FILE* f = std::fopen(kSimStatePath, "wb")) {
    std::fwrite(data, 1, static_cast<std::size_t>(length), f);
    std::fclose(f);
  }
}

// The image as the hex view shows it: its bytes, and where data begins.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* torvane_image() {
  ImageCopy() = Session().Image().Contents();
  return ImageCopy().data();
}

EMSCRIPTEN_KEEPALIVE int torvane_image_size() {
  return static_cast<int>(Session().Image().Size());
}

EMSCRIPTEN_KEEPALIVE int torvane_data_offset() {
  return static_cast<int>(Session().Image().DataOffset());
}

EMSCRIPTEN_KEEPALIVE const char* torvane_last_line() {
  Text() = Session().LastLine();
  return Text().c_str();
}

// The chip table for the chip box: [{"option":..,"part":..,"data":true}].
EMSCRIPTEN_KEEPALIVE const char* torvane_chips() {
  std::string json = "[";
  for (const ChipModel& chip : ChipModels()) {
    if (json.size() > 1) json += ",";
    json += "{\"option\":\"" + std::string(chip.option) + "\",\"part\":\"" +
            std::string(chip.part) + "\",\"data\":" + (chip.HasData() ? "true" : "false") + "}";
  }
  Text() = json + "]";
  return Text().c_str();
}

// The bridge boards' USB IDs as Web Serial's requestPort filters.
EMSCRIPTEN_KEEPALIVE const char* torvane_port_filters() {
  std::string json = "[";
  for (const BridgeBoard& board : kBridgeBoards) {
    if (json.size() > 1) json += ",";
    json += "{\"usbVendorId\":" + std::to_string(board.vendorId) +
            ",\"usbProductId\":" + std::to_string(board.productId) + "}";
  }
  Text() = json + "]";
  return Text().c_str();
}

}  // extern "C"
