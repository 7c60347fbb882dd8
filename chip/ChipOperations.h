#pragma once

#include <cstdint>
#include <optional>

#include "chip/ChipProtocol.h"
#include "chip/FastTiming.h"
#include "image/ImageBuffer.h"

namespace torvane {

inline constexpr const char* kProtectFinished = "Chip protect procedure finished.";
inline constexpr const char* kEraseFinished = "Chip erase procedure finished.";

// Read, write, erase and lock the chip as a whole. Each call enters
// programming mode, does its work, leaves it again and reports the outcome as
// a status text. Chip address a maps to image byte imageOffset + a.
class ChipOperations {
 public:
  ChipOperations(ChipProtocol& protocol, ImageBuffer& image) : protocol_(protocol), image_(image) {}

  void ReadCodeMemory(unsigned count, unsigned imageOffset);
  void ReadDataMemory(unsigned count, unsigned imageOffset);
  void WriteCodeMemory(unsigned count, unsigned imageOffset);
  void WriteDataMemory(unsigned count, unsigned imageOffset);
  // After these two the chip gets a second to settle; their text is already
  // shown by then.
  void EraseChip();
  void ProtectChip();

  void ReportProgress(std::uint16_t total, unsigned done) {
    protocol_.Ui().SetProgress(total, done);
  }

  ChipProtocol& Protocol() { return protocol_; }
  ImageBuffer& Image() { return image_; }

  // Fast programming, off unless chosen.
  FastMode Fast;
  // The pauses between steps and after erase and protect, which fast
  // programming drops.
  void JobPause(std::uint32_t ms) {
    if (!Fast.On) protocol_.Link().Sleep(ms);
  }

 private:
  // Chooses the bit timing, then StartProgramming, and on failure gives the
  // port back; false then.
  bool Open();
  bool FastNow() const { return protocol_.Link().FastBitsOn(); }
  bool WriteMemory(bool code, unsigned count, unsigned imageOffset);
  // Writes byte d at the fixed timing and reads it back.
  std::uint8_t ProgramByte(bool code, unsigned a, std::uint8_t d);
  // A byte at chip address a did not verify: programming ends, the
  // operation has failed, and the text names the byte.
  void FailWrite(bool code, unsigned a);

  ChipProtocol& protocol_;
  ImageBuffer& image_;
  std::optional<FastBits> fastBits_;
};

}  // namespace torvane
