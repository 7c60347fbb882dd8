// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The messages between the host and the bridge board. Shared by the board's
// firmware (avr-gcc, C++14, no standard library) and the host, so it uses
// only <stdint.h> and plain arrays.
//
// A message on the wire:
//   kSync, length, command, sequence, payload[length], CRC low, CRC high
// The CRC (16 bits, polynomial 0x1021, start 0xFFFF) covers length, command,
// sequence and payload. Numbers in payloads are little-endian.
//
// The host numbers its messages 0, 1, 2... (mod 256) from its Hello on; the
// board executes them in that order only and answers each one, with the
// request's command | kAnswerBit and the same sequence number, or with
// kCmdError. The messages unanswered at any time may add up to at most the
// window the hello states (in kWindowUnit bytes), which the board's receive
// buffer holds, and number fewer than kMostUnanswered.

#include <stdint.h>
#ifdef __AVR__
#include <avr/pgmspace.h>
#endif

namespace torvane {
namespace bridge {

const uint8_t kProtocolVersion = 4;
const uint8_t kFirmwareMajor = 1;
const uint8_t kFirmwareMinor = 6;
const uint8_t kFirmwarePatch = 0;
// The board's name in its hello; anything else is another sketch.
const char kBoardName[] = "Torvane bridge";
const uint8_t kBoardNameLength = sizeof(kBoardName) - 1;

const uint8_t kSync = 0xA5;
const uint8_t kMaxPayload = 136;
const uint8_t kHeaderSize = 4;  // sync, length, command, sequence
const uint8_t kCrcSize = 2;
const uint16_t kMaxMessage = kHeaderSize + kMaxPayload + kCrcSize;
// The board's receive buffer, and the window in the hello: its size in units
// of kWindowUnit bytes less the one byte the ring keeps free.
const uint16_t kReceiveBytes = 512;  // beside the counted frames' 256-byte input
const uint8_t kWindowUnit = 16;
const uint8_t kWindow = kReceiveBytes / kWindowUnit;
const uint8_t kMostUnanswered = 128;  // half the sequence numbers
const uint32_t kSerialBaud = 1000000;
// Where the board's USB chip cannot run kSerialBaud. The host asks for it
// with a 0x00 at this rate, which at kSerialBaud is a framing error.
const uint32_t kFallbackBaud = 115200;

// The board's timer: 16 MHz, one tick is 62.5 ns.
const uint32_t kTickHz = 16000000;

// Requests (host to board). An answer carries the same command with
// kAnswerBit set.
const uint8_t kCmdHello =
    0x01;  // -> protocol, firmware major/minor/patch, window, max payload, name
const uint8_t kCmdOpen = 0x02;      // drive the lines, all low -> stamp
const uint8_t kCmdClose = 0x03;     // all low, then release the lines -> stamp
const uint8_t kCmdStep = 0x04;      // step u8 -> stamp
const uint8_t kCmdSetLine = 0x05;   // line u8, level u8 -> stamp
const uint8_t kCmdWait = 0x06;      // ticks u32 -> stamp of its start
const uint8_t kCmdExchange = 0x07;  // timing, frame bytes -> start, first rise, answer bytes
// timing, expected u8, limit ticks u32, frame bytes ->
//   start, first rise, frames sent u16, stored u8, answers of the stored frames
const uint8_t kCmdPoll = 0x08;
// Ends the hold a failed check put the board in -> stamp.
const uint8_t kCmdResume = 0x09;
const uint8_t kAnswerBit = 0x80;
// From the board alone, during a long wait with nothing else to send: a
// sign of life (no payload, sequence 0), so that a host can tell a board
// that is slow to answer (a long erase on a simulated board that runs slower
// than real time) from one that has stopped.
const uint8_t kCmdBusy = 0x0A;
// How often, in board ticks (50 ms).
const uint32_t kBusyEveryTicks = 800000;
// A run of frames made on the board from one: timing, count u8, index u8,
// frame bytes -> start, first rise, the last answer byte of each frame. The
// frames go out back to back, the k-th (from 0) with the byte at index
// raised by k (which must not pass 0xFF), so that reads of consecutive cells
// take a few bytes of request and one byte of answer each.
const uint8_t kCmdRun = 0x0B;
// The frames of a run, and the bytes of its frame.
const uint8_t kMaxRunFrames = kMaxPayload - 8;
const uint8_t kMaxRunFrame = 8;
// A cycle-counted frame holds what the serial port brings meanwhile in a
// buffer of 256 bytes (one every 160 ticks at the most), so it lasts at
// most this long, leaving room for the bytes that come while the buffer is
// handed over: the host splits a longer exchange, the board a longer run.
const uint32_t kMostCountedTicks = 24000;
// Byte programs: timing, mode u8, ticks u32, frame length n u8, then
// entries of a write frame, a read frame (n bytes each) and the byte the
// read must answer -> start, entries done u8, the last read's answer u8.
// Each entry writes a cell and reads it back: in kProgramWait the read
// comes ticks after the write frame's end (the chip's write cycle), in
// kProgramPoll it is repeated until bit 7 of its answer is the expected
// one's, for at most ticks. The answer is checked in full; the board stops
// at the first entry that fails and holds as a failed check does. Each
// frame starts as soon as the one before allows, so that the board's work
// between requests is shared by all the entries.
const uint8_t kCmdProgram = 0x0C;
const uint8_t kProgramWait = 0;
const uint8_t kProgramPoll = 1;
// The longest frame of a program, and its longest wait (within the range
// the board compares its timer over).
const uint8_t kMaxProgramFrame = 8;
const uint32_t kMaxProgramTicks = 0x3FFFFFFFu;
const uint8_t kCmdError = 0xFF;  // code u8, the sequence number the board expects next

// Error codes.
const uint8_t kErrCrc = 1;         // the request arrived damaged: send it again
const uint8_t kErrOutOfOrder = 2;  // not the sequence number expected: not executed
const uint8_t kErrBadRequest = 3;  // unknown command or wrong payload
const uint8_t kErrTooLong = 4;     // length above kMaxPayload
const uint8_t kErrNotOpen = 5;     // a line command before Open
const uint8_t kErrOverflow = 6;    // the receive buffer overflowed: the window was not kept
// A check before it failed: the request was not executed (until kCmdResume,
// or an Open or a Close, which always run).
const uint8_t kErrHeld = 7;

// Line bits of the board's output state, as the parallel cable's data
// register in Wire Mode has them.
const uint8_t kLineMosi = 0x01;
const uint8_t kLineRst = 0x02;
const uint8_t kLineSck = 0x04;

// Step codes and line codes, as in the host's Cable interface.
const uint8_t kStepIdle = 0;
const uint8_t kStepStartPower = 1;
const uint8_t kStepStartReady = 2;
const uint8_t kLineCodeMosi = 0;
const uint8_t kLineCodeSck = 1;
const uint8_t kLineCodeRst = 2;

// The line state of each step, in Wire Mode.
inline uint8_t StepLines(uint8_t step) {
  return step == kStepStartReady ? kLineRst : 0;
}

// Each line change of a frame is scheduled on the board's timer from the
// deadline of the one before and made a fixed number of cycles after its
// deadline, so a phase lasts exactly the ticks asked for. Only a short phase
// can end before the board's code between two changes has run: its change
// then comes late, and up to this many ticks late it still counts as on
// schedule, so the host adds this much to each phase shorter than
// kExactPhaseTicks (and nothing to the longer ones). Every phase then lasts
// at least the time stated, and the changes keep the schedule that the host
// expands into its trace.
const uint16_t kEdgeAllowanceTicks = 32;
const uint16_t kExactPhaseTicks = 256;
// MISO read at the end of the high phase is read a cycle before the fall, so
// that phase gets this much more.
const uint16_t kLateReadTicks = 1;
// MISO read right after a change (an early sample, a counted frame's rise)
// is read a cycle after it.
const uint16_t kEarlyReadTicks = 1;
// The board's code between two changes of a frame takes up to about 4 us
// (the most after a fall, where a byte ends); a shorter phase would make the
// next change late and move the schedule, so the host asks for no phase
// shorter than these in a timing that runs on the timer (a short one runs
// as a cycle-counted frame, see CountedTiming.h).
const uint16_t kMinPhaseTicks = 72;
const uint16_t kMinSetupTicks = 64;
const uint16_t kMinAfterFallTicks = 104;
// The longest phase a timing may ask for, so that a byte's eight bits fit
// in one turn of the board's 16-bit timer.
const uint16_t kMaxPhaseTicks = 0x07FF;
// A frame starts this long after its request has been taken, and a timed
// frame's first change at least this long after the board's work before it
// is done, so that its first change is on schedule too (the frame's own
// preparation may still make it a few ticks late, and the first rise then
// counts its set-up from the change as it came).
const uint16_t kFrameLeadTicks = 128;
// Between the frames of a poll the board checks the answer; the next frame
// begins this long after the previous one's final wait (the board's work
// between two frames takes some 900 ticks of it, with the interrupts that
// come meanwhile).
const uint16_t kPollGapTicks = 1280;
// The gap runs with interrupts on up to this long before the next frame,
// whose preparation takes some 400 ticks of it and the interrupts that come
// meanwhile (the serial port's, both ways) the rest: a traced poll's frames
// must keep the gaps' schedule.
const uint16_t kPollGapServedTicks = 1024;
// A traced poll (one that answers every frame's bytes, whose frames the host
// expands from the gaps' schedule) keeps a gap that holds the board's work
// between two frames however busy the serial port is: the receive and
// transmit interrupts may take some three quarters of the board's cycles
// when both ways run at full speed, and after a counted frame the bytes that
// came during it are handed over first (some 110 cycles each, one every 160
// ticks of the frame), so the gap grows by the counted frame's own length.
// Untraced polls keep the short gap: nobody expands their schedule.
const uint16_t kTracedPollGapTicks = 5120;
const uint16_t kTracedPollGapServedTicks = 2048;

// A bit timing in ticks: the phases of the host's BitTiming, each already
// rounded up and, if short, with kEdgeAllowanceTicks added.
struct TickTiming {
  uint16_t setup;
  uint16_t high;
  uint16_t low;
  uint16_t afterFall;
  uint8_t flags;  // kSampleEarly
};
const uint8_t kSampleEarly = 0x01;
// The request is checked: an exchange carries the expected byte after its
// timing, a poll's expected byte counts in full. When the last answer byte
// differs, the board executes nothing after this request but kCmdResume,
// kCmdOpen and kCmdClose, so that frames the host queued behind it (the
// writes of later cells) never reach the chip.
const uint8_t kCheckAnswer = 0x02;
// A poll answers with its last frame's answer only (the host traces
// nothing, so the reads before it are of no use to it and would only keep
// the serial port busy).
const uint8_t kLastAnswerOnly = 0x04;
// A poll that ends at the first answer whose last byte is the expected one
// in full (not only in bit 7), and whose limit counts frames rather than
// ticks: at most that many, with no frame more after it. With kCheckAnswer
// a chip that never answers so holds the board: the Programming Enable's
// tries, checked on the board so that the host need not see their answer
// before it sends what follows.
const uint8_t kMatchWhole = 0x08;
// The gap before a poll's next frame, from the end of the frame before
// (countedTicks: that frame's length if it was counted, else 0), and how
// much of it the board serves the serial port with interrupts on.
inline uint32_t PollGapTicks(uint8_t flags, uint32_t countedTicks) {
  return (flags & kLastAnswerOnly) ? kPollGapTicks : kTracedPollGapTicks + countedTicks;
}
inline uint16_t PollGapServedTicks(uint8_t flags) {
  return (flags & kLastAnswerOnly) ? kPollGapServedTicks : kTracedPollGapServedTicks;
}
const uint8_t kTimingSize = 9;
// A program's bytes before its entries.
const uint8_t kProgramFixed = kTimingSize + 6;

// ns rounded up to ticks, saturating at 0xFFFFFFFF.
inline uint32_t NsToBoardTicks(uint64_t ns) {
  const uint64_t ticks = (ns * 2 + 124) / 125;
  return ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ticks);
}
// ticks in ns, rounded down.
inline uint64_t BoardTicksToNs(uint64_t ticks) {
  return ticks * 125 / 2;
}

// A byte at a time rather than a bit (the same CRC): the board computes it
// for every byte in and out between two frames, where its time is board
// time the chip waits for.
#ifdef __AVR__
// On the board from two tables in flash, the high and the low bytes of the
// byte's update, each on a 256-byte boundary so that the index is the low
// byte of the address: some 11 cycles a byte, where the bitwise form takes
// 40 with its call.
struct CrcTables {
  uint8_t high[256];
  uint8_t low[256];
};
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint16_t i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (uint8_t b = 0; b < 8; ++b)
      c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t.high[i] = static_cast<uint8_t>(c >> 8);
    t.low[i] = static_cast<uint8_t>(c);
  }
  return t;
}
alignas(256) const CrcTables kCrcTables PROGMEM = MakeCrcTables();
__attribute__((always_inline)) inline uint16_t CrcUpdate(uint16_t crc, uint8_t byte) {
  uint8_t lo = static_cast<uint8_t>(crc), hi;
  uint16_t z;
  // clang-format off
  asm("mov %A[z], %[byte]\n\t"       // 1  (1)
      "eor %A[z], %[crcHigh]\n\t"    // 1  (2)   the tables' index
      "ldi %B[z], hi8(%[high])\n\t"  // 1  (3)
      "lpm %[hi], Z\n\t"             // 3  (6)
      "eor %[hi], %[lo]\n\t"         // 1  (7)
      "ldi %B[z], hi8(%[low])\n\t"   // 1  (8)
      "lpm %[lo], Z\n\t"             // 3  (11)
      : [z] "=&z"(z), [hi] "=&r"(hi), [lo] "+r"(lo)
      : [byte] "r"(byte), [crcHigh] "r"(static_cast<uint8_t>(crc >> 8)),
        [high] "i"(kCrcTables.high), [low] "i"(kCrcTables.low));
  // clang-format on
  return static_cast<uint16_t>((static_cast<uint16_t>(hi) << 8) | lo);
}
#else
inline uint16_t CrcUpdate(uint16_t crc, uint8_t byte) {
  uint8_t x = static_cast<uint8_t>((crc >> 8) ^ byte);
  x = static_cast<uint8_t>(x ^ (x >> 4));
  return static_cast<uint16_t>((crc << 8) ^ (static_cast<uint16_t>(x) << 12) ^
                               (static_cast<uint16_t>(x) << 5) ^ x);
}
#endif
const uint16_t kCrcStart = 0xFFFF;

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Written out byte by byte: the board shifts a variable count bit by bit.
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void PutTiming(uint8_t* p, const TickTiming& t) {
  PutU16(p, t.setup);
  PutU16(p + 2, t.high);
  PutU16(p + 4, t.low);
  PutU16(p + 6, t.afterFall);
  p[8] = t.flags;
}
inline TickTiming GetTiming(const uint8_t* p) {
  TickTiming t;
  t.setup = GetU16(p);
  t.high = GetU16(p + 2);
  t.low = GetU16(p + 4);
  t.afterFall = GetU16(p + 6);
  t.flags = p[8];
  return t;
}

// Writes a whole message into out (kHeaderSize + length + kCrcSize bytes)
// and returns its size; length must not exceed kMaxPayload.
inline uint16_t EncodeMessage(uint8_t* out, uint8_t command, uint8_t sequence,
                              const uint8_t* payload, uint8_t length) {
  out[0] = kSync;
  out[1] = length;
  out[2] = command;
  out[3] = sequence;
  uint16_t crc = kCrcStart;
  for (uint8_t i = 1; i < kHeaderSize; ++i) crc = CrcUpdate(crc, out[i]);
  for (uint8_t i = 0; i < length; ++i) {
    out[kHeaderSize + i] = payload[i];
    crc = CrcUpdate(crc, payload[i]);
  }
  PutU16(out + kHeaderSize + length, crc);
  return static_cast<uint16_t>(kHeaderSize + length + kCrcSize);
}

}  // namespace bridge
}  // namespace torvane
