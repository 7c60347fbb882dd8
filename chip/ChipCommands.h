#pragma once

#include <array>
#include <cstdint>

namespace torvane {

// One command to the chip: three bytes clocked out while three come back.
struct Frame {
  std::uint8_t b1, b2, b3;
  friend bool operator==(const Frame&, const Frame&) = default;
  constexpr std::array<std::uint8_t, 3> Bytes() const { return {b1, b2, b3}; }
};

constexpr std::uint8_t kEnableAnswer = 0x53;

constexpr Frame ProgrammingEnableFrame() {
  return {0xAC, 0x53, 0x00};
}
constexpr Frame ChipEraseFrame() {
  return {0xAC, 0x04, 0x00};
}

// Code frames carry address bits 8..12 in bits 3..7 of the first byte.
constexpr std::uint8_t CodeHigh(unsigned a, std::uint8_t op) {
  return static_cast<std::uint8_t>(((a >> 5) & 0xF8) | op);
}
// Data frames carry address bits 8..10 in bits 3..5 of the first byte.
constexpr std::uint8_t DataHigh(unsigned a, std::uint8_t op) {
  return static_cast<std::uint8_t>(((a >> 5) & 0x38) | op);
}

constexpr Frame ReadCodeFrame(unsigned a) {
  return {CodeHigh(a, 0x01), static_cast<std::uint8_t>(a & 0xFF), 0x00};
}
constexpr Frame WriteCodeFrame(unsigned a, std::uint8_t d) {
  return {CodeHigh(a, 0x02), static_cast<std::uint8_t>(a & 0xFF), d};
}
constexpr Frame ReadDataFrame(unsigned a) {
  return {DataHigh(a, 0x05), static_cast<std::uint8_t>(a & 0xFF), 0x00};
}
constexpr Frame WriteDataFrame(unsigned a, std::uint8_t d) {
  return {DataHigh(a, 0x06), static_cast<std::uint8_t>(a & 0xFF), d};
}
// The three lock bits, each frame with one 0 bit in its second byte.
constexpr Frame WriteLockBitsFrame(int which) {
  constexpr std::uint8_t second[3] = {0x7F, 0xBF, 0xDF};
  return {0xAC, second[which], 0x00};
}

// How long the chip is given after each kind of frame, in ticks of the
// 1.193182 MHz timer (3500 ticks is about 2.9 ms).
constexpr std::uint16_t kCodeWriteTicks = 3500;
constexpr std::uint16_t kDataWriteTicks = 3000;
constexpr std::uint16_t kLockBitTicks = 10000;
constexpr std::uint16_t kChipEraseTicks = 30000;

}  // namespace torvane
