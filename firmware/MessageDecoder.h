// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdint.h>

#include "firmware/BridgeProtocol.h"

namespace torvane {
namespace bridge {

// Collects messages from a byte stream, one byte at a time. Bytes before a
// sync byte are skipped, so the stream finds its footing again after
// garbage; a damaged message is reported and dropped.
class MessageDecoder {
 public:
  enum Result : uint8_t {
    kNothing,   // the byte was taken, no message is complete
    kMessage,   // Command(), Sequence() and Payload() hold a whole message
    kCrcError,  // a message arrived damaged
    kTooLong,   // a length above kMaxPayload
  };

  // (Inlined: the board calls it for every byte it receives.)
  __attribute__((always_inline)) Result Feed(uint8_t byte) {
    switch (state_) {
      case kHunt:
        if (byte == kSync) state_ = kLength;
        return kNothing;
      case kLength:
        if (byte > kMaxPayload) {
          state_ = kHunt;
          return kTooLong;
        }
        length_ = byte;
        crc_ = CrcUpdate(kCrcStart, byte);
        state_ = kCommand;
        return kNothing;
      case kCommand:
        command_ = byte;
        crc_ = CrcUpdate(crc_, byte);
        state_ = kSequence;
        return kNothing;
      case kSequence:
        sequence_ = byte;
        crc_ = CrcUpdate(crc_, byte);
        received_ = 0;
        state_ = length_ == 0 ? kCrcLow : kPayload;
        return kNothing;
      case kPayload:
        payload_[received_++] = byte;
        crc_ = CrcUpdate(crc_, byte);
        if (received_ == length_) state_ = kCrcLow;
        return kNothing;
      case kCrcLow:
        crcLow_ = byte;
        state_ = kCrcHigh;
        return kNothing;
      case kCrcHigh:
      default:
        state_ = kHunt;
        return static_cast<uint16_t>(crcLow_ | (byte << 8)) == crc_ ? kMessage : kCrcError;
    }
  }

  // Takes the payload bytes of the message under way that wait in a ring
  // (of mask + 1 bytes, from tail to head) in one stretch, and returns
  // where it stopped; nothing unless a payload is under way. (The board's
  // way when it takes in bytes that have piled up: some 20 cycles a byte
  // fewer than a Feed each.)
  uint16_t FeedPayload(const uint8_t* ring, uint16_t tail, uint16_t head, uint16_t mask) {
    if (state_ != kPayload) return tail;
    uint8_t got = received_;
    const uint8_t want = length_;
    uint8_t* to = payload_ + got;
    uint16_t crc = crc_;
    while (tail != head && got != want) {
      const uint8_t byte = ring[tail];
      tail = static_cast<uint16_t>((tail + 1) & mask);
      *to++ = byte;
      crc = CrcUpdate(crc, byte);
      ++got;
    }
    received_ = got;
    crc_ = crc;
    if (got == want) state_ = kCrcLow;
    return tail;
  }

  // Drops a message under way.
  void Reset() { state_ = kHunt; }

  uint8_t Command() const { return command_; }
  uint8_t Sequence() const { return sequence_; }
  uint8_t Length() const { return length_; }
  const uint8_t* Payload() const { return payload_; }
  // Hands over the place the payload is in, keeping the message's other
  // fields, and goes on in place (kMaxPayload bytes, which the caller no
  // longer uses): a whole message is kept without a copy.
  uint8_t* SwapPayload(uint8_t* place) {
    uint8_t* const held = payload_;
    payload_ = place;
    return held;
  }

  MessageDecoder() = default;
  MessageDecoder(const MessageDecoder&) = delete;
  MessageDecoder& operator=(const MessageDecoder&) = delete;

 private:
  enum State : uint8_t { kHunt, kLength, kCommand, kSequence, kPayload, kCrcLow, kCrcHigh };

  State state_ = kHunt;
  uint8_t length_ = 0;
  uint8_t command_ = 0;
  uint8_t sequence_ = 0;
  uint8_t received_ = 0;
  uint8_t crcLow_ = 0;
  uint16_t crc_ = 0;
  uint8_t own_[kMaxPayload];
  uint8_t* payload_ = own_;
};

}  // namespace bridge
}  // namespace torvane
