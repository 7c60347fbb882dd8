// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge firmware for an ATmega328P at 16 MHz (Arduino Uno or Nano):
// the board's serial port speaks the bridge protocol, PB2..PB5 (D10..D13)
// are the target's programming lines.
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <stdint.h>

#include "firmware/BridgeBoard.h"

namespace {

using torvane::bridge::BridgeBoard;

const uint8_t kRst = _BV(PB2);   // D10
const uint8_t kMosi = _BV(PB3);  // D11
const uint8_t kMiso = _BV(PB4);  // D12
const uint8_t kSck = _BV(PB5);   // D13
const uint8_t kOutputs = kRst | kMosi | kSck;
// The port bits of each combination of kLineMosi, kLineRst and kLineSck.
const uint8_t kPortBits[8] = {
    0, kMosi, kRst, kMosi | kRst, kSck, kSck | kMosi, kSck | kRst, kSck | kMosi | kRst,
};

void TakeIn(uint8_t byte);

// What the serial port brings during a counted frame, taken in there (with
// the receive interrupt off) and handed to the board after it, and what goes
// out on it (see gSendRing). Both aligned, so that code steps through them
// on the low byte of the address; in the section that the linker puts first
// of all (at 0x100, where RAM begins: the other data has sections of its
// own), so that the alignment leaves no gap.
struct SerialBuffers {
  uint8_t frameInput[256];
  uint8_t sendRing[256];
};
alignas(256) SerialBuffers gSerial __attribute__((section(".data")));
uint8_t (&gFrameInput)[256] = gSerial.frameInput;

// The timer's upper 16 bits, counted by the overflow interrupt or, while
// interrupts are off, by Now itself.
volatile uint16_t gTimerHigh = 0;

// What goes out on the serial port: the board's waits (those of a frame's
// changes, of its timer and of its idle loop) and its loops over a request's
// bytes hand it to the transmitter a byte at a time, so that the board's
// answers go out while it runs the next frames, at no cost where it is busy
// (an interrupt per byte would take its 50-odd cycles there). A counted
// frame whose high phase has the cycles to spare hands one over itself
// when the transmitter has room. After a counted frame the transmitter's
// interrupt hands over what is left, until the ring is empty. The 8-bit
// indices wrap with the ring; the main loop moves the head, the tail any of
// them.
uint8_t (&gSendRing)[256] = gSerial.sendRing;
volatile uint8_t gSendHead = 0;
volatile uint8_t gSendTail = 0;

// Set by the receive interrupt: a byte came since the main loop last looked.
volatile bool gReceived = false;

// One byte of the ring into the transmitter, if it has room; with
// interrupts held off meanwhile, since the transmitter's interrupt may move
// the tail too (and on whatever it does: a full ring is always emptied).
__attribute__((always_inline)) inline void SendOneIfReady() {
  const uint8_t sreg = SREG;
  cli();
  const uint8_t tail = gSendTail;
  if ((UCSR0A & _BV(UDRE0)) && gSendHead != tail) {
    UDR0 = gSendRing[tail];
    gSendTail = static_cast<uint8_t>(tail + 1);
  }
  SREG = sreg;
}

// The board's work while a frame waits (see BridgeBoard::WorkInFrame);
// true if there was some.
bool BoardWorkInFrame();

// Lets the transmitter's interrupt hand over what is in the ring.
__attribute__((always_inline)) inline void WakeTransmitter() {
  if (gSendHead != gSendTail) UCSR0B |= _BV(UDRIE0);
}

// The cycle counts on the asm below: each instruction's cycles on the
// ATmega328P (lds, sts, ld, st, ldd 2; a skip or a taken branch one more),
// then in parentheses the running count from the start its comment states.
// Where paths part, each path's figures are named. The sums after each
// block are the same counts, path by path, checked by static_assert and
// tied to the figures the host computes the timing from (CountedTiming.h).
constexpr uint16_t Cycles() {
  return 0;
}
template <class... Rest>
constexpr uint16_t Cycles(uint16_t first, Rest... rest) {
  return static_cast<uint16_t>(first + Cycles(rest...));
}

// A delay loop of n turns: mov, then dec and brne, the last brne not taken.
constexpr uint16_t DelayLoopCycles(uint8_t n) {
  return static_cast<uint16_t>(Cycles(1) + n * Cycles(1, 2) - 1);
}

// The wait for a change's deadline on the timer's own 16 bits: an 8-cycle
// loop until the deadline (early = deadline - 7) is at most 7 ticks away,
// then a tail of 15 - (e & 7) cycles, e being how many ticks past early the
// last turn read the timer. A read a tick later leaves a cycle less to
// wait, so what follows comes the same number of cycles after the deadline
// whatever the loop's phase was: 22 - (e & 7) from the last turn's start
// (b0, b1, b2 are e's low bits). Uses the operands [e], [early] and [tcnt].
#define TORVANE_WAIT_FOR_DEADLINE                                         \
  "1: lds %A[e], %[tcnt]\n\t" /* 2  (2)  the low byte latches the high */ \
  "lds %B[e], %[tcnt]+1\n\t"  /* 2  (4)                                */ \
  "sub %A[e], %A[early]\n\t"  /* 1  (5)                                */ \
  "sbc %B[e], %B[early]\n\t"  /* 1  (6)                                */ \
  "brmi 1b\n\t"               /* 1  (7); taken 2: 8 a turn             */ \
  "sbrs %A[e], 0\n\t"         /* b0 set: 2 (9), skips; else 1 (8)      */ \
  "rjmp .+0\n\t"              /* 2  (10): (10 - b0) either way         */ \
  "sbrc %A[e], 1\n\t"         /* b1 set: 1; else 2, skips              */ \
  "rjmp 3f\n\t"               /* 2  (13 - b0)                          */ \
  "rjmp .+0\n\t"              /* 2                                     */ \
  "nop\n\t"                   /* 1  (15 - b0)                          */ \
  "3:\n\t"                    /*    (15 - b0 - 2 b1) either way        */ \
  "sbrc %A[e], 2\n\t"         /* b2 set: 1; else 2, skips              */ \
  "rjmp 2f\n\t"               /* 2  (18 - b0 - 2 b1)                   */ \
  "rjmp .+0\n\t"              /* 2                                     */ \
  "rjmp .+0\n\t"              /* 2                                     */ \
  "nop\n\t"                   /* 1  (22 - b0 - 2 b1)                   */ \
  "2:\n\t"                    /*    (22 - (e & 7)) either way          */

// The wait's tail after its loop, for e's low bits.
constexpr uint16_t WaitTailCycles(uint8_t e) {
  return Cycles((e & 1) ? Cycles(2) : Cycles(1, 2), (e & 2) ? Cycles(1, 2) : Cycles(2, 2, 1),
                (e & 4) ? Cycles(1, 2) : Cycles(2, 2, 2, 1));
}
constexpr uint16_t kWaitLastTurnCycles = Cycles(2, 2, 1, 1, 1);
constexpr uint16_t kWaitTurnCycles = Cycles(2, 2, 1, 1, 2);
constexpr uint16_t kWaitCycles = 22;  // from the last turn's start, less e & 7
constexpr bool WaitEndsAFixedTimeAfterItsDeadline() {
  for (uint8_t e = 0; e < 8; ++e)
    if (kWaitLastTurnCycles + WaitTailCycles(e) != kWaitCycles - e) return false;
  return true;
}
static_assert(kWaitTurnCycles == 8, "the wait's loop turns in the 8 ticks its tail evens out");
static_assert(WaitEndsAFixedTimeAfterItsDeadline(), "a read a tick later waits a cycle less");

// A look at the serial port in a counted frame: a byte that has come goes
// to X (the frame's input: X's low byte counts round, [high] the rounds).
// 11 cycles whatever it finds, so that its phase lasts the same either way.
// Uses [t], [high], [ucsra], [udr] and X.
#define TORVANE_LOOK_AT_SERIAL                                            \
  "lds %[t], %[ucsra]\n\t"  /* 2  (2)                                  */ \
  "sbrc %[t], 7\n\t"        /* RXC0: 1 (3); none: 2 (4), skips         */ \
  "rjmp 8f\n\t"             /* 2  (5)   a byte                         */ \
  "rjmp .+0\n\t"            /* 2  (6)   none                           */ \
  "rjmp .+0\n\t"            /* 2  (8)                                  */ \
  "nop\n\t"                 /* 1  (9)                                  */ \
  "rjmp 9f\n\t"             /* 2  (11)                                 */ \
  "8: lds %[t], %[udr]\n\t" /* 2  (7)   a byte                         */ \
  "st X, %[t]\n\t"          /* 2  (9)                                  */ \
  "subi r26, 0xFF\n\t"      /* 1  (10)  X's low byte one on            */ \
  "sbci %[high], 0xFF\n\t"  /* 1  (11)  and a round more if it wrapped */ \
  "9:\n\t"                  /*    (11)  either way                     */
constexpr uint16_t kLookNothingCycles = Cycles(2, 2, 2, 2, 1, 2);
constexpr uint16_t kLookByteCycles = Cycles(2, 1, 2, 2, 2, 1, 1);
static_assert(kLookNothingCycles == kLookByteCycles, "a look takes as long whatever it finds");
constexpr uint16_t kLookCycles = kLookByteCycles;

// A byte of the send ring (its tail in Y, which moves on; the head in
// [head]) to the transmitter if it has room and the ring has one. 13 cycles
// whatever it finds: 11 to hand a byte over, and a jump. Uses [t], [head],
// [ucsra], [udr] and Y.
#define TORVANE_SEND_FROM_RING                                    \
  "lds %[t], %[ucsra]\n\t" /* 2  (2)                           */ \
  "sbrs %[t], 5\n\t"       /* UDRE0: 2 (4), skips; full: 1 (3) */ \
  "rjmp 6f\n\t"            /* 2  (5)   full                    */ \
  "cp r28, %[head]\n\t"    /* 1  (5)                           */ \
  "breq 7f\n\t"            /* 1  (6); the ring empty: 2 (7)    */ \
  "ld %[t], Y\n\t"         /* 2  (8)                           */ \
  "sts %[udr], %[t]\n\t"   /* 2  (10)                          */ \
  "inc r28\n\t"            /* 1  (11)                          */ \
  "rjmp 5f\n\t"            /* 2  (13)                          */ \
  "6: rjmp .+0\n\t"        /* 2  (7)   full                    */ \
  "7: rjmp .+0\n\t"        /* 2  (9)   full or empty           */ \
  "rjmp .+0\n\t"           /* 2  (11)                          */ \
  "rjmp .+0\n\t"           /* 2  (13)                          */ \
  "5:\n\t"                 /*    (13)  either way              */
constexpr uint16_t kSendFullCycles = Cycles(2, 1, 2, 2, 2, 2, 2);
constexpr uint16_t kSendEmptyCycles = Cycles(2, 2, 1, 2, 2, 2, 2);
constexpr uint16_t kSendByteCycles = Cycles(2, 2, 1, 1, 2, 2, 1, 2);
static_assert(kSendFullCycles == kSendByteCycles && kSendEmptyCycles == kSendByteCycles,
              "a hand-over takes as long whatever it finds");
constexpr uint16_t kSendCycles = kSendByteCycles;

struct AvrHardware {
  uint32_t Now() {
    const uint8_t sreg = SREG;
    cli();
    uint16_t low = TCNT1;
    if (TIFR1 & _BV(TOV1)) {
      low = TCNT1;
      TIFR1 = _BV(TOV1);
      gTimerHigh = static_cast<uint16_t>(gTimerHigh + 1);
    }
    const uint32_t now = (static_cast<uint32_t>(gTimerHigh) << 16) | low;
    SREG = sreg;
    return now;
  }

  // A frame runs with interrupts off and the receiver holds two bytes, so
  // until a change's deadline is near the serial port is served here, both
  // ways. The last stretch leaves room for one byte's handling (some 60
  // cycles) and no more: until the next change's serving begins, the
  // receiver is not looked at, and a third byte 320 ticks after the first
  // would be lost.
  // (A counted frame's code before its wait takes some 30 cycles more than
  // a timed change's, so it stops serving earlier: a byte handled at the
  // last moment would otherwise make its first change 8 ticks late.)
  __attribute__((always_inline)) static void ServeSerialWhileFar(uint16_t deadline,
                                                                 int16_t near = 96) {
    for (;;) {
      const int16_t left = static_cast<int16_t>(deadline - TCNT1);
      if (left <= near) break;
      // Decoding and sending only while the deadline is far, so that the
      // receiver is looked at often enough near it.
      if (UCSR0A & _BV(RXC0)) {
        TakeIn(UDR0);
      } else if (left > kFeedLeftTicks && BoardWorkInFrame()) {
      } else if (left > 256) {
        SendOneIfReady();
      }
    }
  }
  // A byte's decoding, or an answer byte's CRC and queueing, takes up to
  // some 120 cycles.
  static const int16_t kFeedLeftTicks = 256 + 160;

  // Far deadlines on the whole count, the last stretch on the timer's own
  // register, so the time seen is at most a few cycles past the deadline.
  uint32_t WaitUntil(uint32_t deadline) {
    uint32_t now = Now();
    while (static_cast<int32_t>(deadline - now) > 0x4000) {
      SendOneIfReady();
      now = Now();
    }
    if (torvane::bridge::Reached(now, deadline)) return now;
    const uint16_t target = static_cast<uint16_t>(deadline);
    uint16_t low;
    do {
      low = TCNT1;
      if (static_cast<int16_t>(target - low) > 24) SendOneIfReady();
    } while (static_cast<int16_t>(low - target) < 0);
    return deadline + static_cast<uint16_t>(low - target);
  }

  // A frame's changes: an 8-cycle loop on the timer's own 16 bits until the
  // deadline is at most 7 ticks away, then a delay of the ticks that were
  // left (and a fixed 8), so that the change falls the same number of cycles
  // after the deadline whatever the loop's phase was. A deadline already passed
  // when the loop began gets the same delay on the low 3 bits of its
  // lateness, so its change comes exactly a multiple of 8 ticks late, which is
  // returned; 0 when on time or late by no more than the host adds to a short
  // phase. Read selects MISO's reading right before the change (kBefore) or
  // right after it (kAfter); its slot is a nop otherwise, so that each kind of
  // change takes the same cycles. (In assembly: cycle counts the compiler
  // would not keep. TCNT1's low byte first, which latches the high byte. No
  // lpm as a 3-cycle step: it reads the flash at Z, which holds whatever the
  // compiler left there, often a deadline past the end of the flash.)
  enum Read { kNone, kBefore, kAfter };
  // kExact returns any lateness (a frame's first change: the set-up after
  // it is counted from the change, which only the board knows was late).
  template <Read kRead, bool kExact = false>
  __attribute__((always_inline)) static uint16_t ChangeAt(uint16_t deadline, uint8_t value,
                                                          uint8_t& pins) {
    ServeSerialWhileFar(deadline);
    const uint16_t early = static_cast<uint16_t>(deadline - 7);
    uint16_t e;
    // Counted from the wait's last turn's start.
    // clang-format off
    asm volatile(
        TORVANE_WAIT_FOR_DEADLINE     // 22 - (e & 7)
        ".if %[read] == 1\n\t"
        "in %[pins], %[pinb]\n\t"     // 1  (23 - (e & 7))  MISO before the change
        ".else\n\t"
        "nop\n\t"                     // 1  (23 - (e & 7))  the read's slot
        ".endif\n\t"
        "out %[portb], %[value]\n\t"  // 1  (24 - (e & 7))  the change
        ".if %[read] == 2\n\t"
        "in %[pins], %[pinb]\n\t"     // 1  MISO after it
        ".endif\n\t"
        : [e] "=&r"(e), [pins] "=&r"(pins)
        : [early] "r"(early), [value] "r"(value), [tcnt] "i"(_SFR_MEM_ADDR(TCNT1L)),
          [pinb] "I"(_SFR_IO_ADDR(PINB)), [portb] "I"(_SFR_IO_ADDR(PORTB)), [read] "i"(kRead));
    // clang-format on
    const uint16_t late = static_cast<uint16_t>(e & ~7u);
    return kExact || late > torvane::bridge::kEdgeAllowanceTicks ? late : 0;
  }
  __attribute__((always_inline)) static uint8_t PortValue(uint8_t lines) {
    uint8_t value = static_cast<uint8_t>(kMiso | kPortBits[lines & 7]);
    asm volatile("" : "+r"(value));  // worked out before the wait, not after
    return value;
  }
  __attribute__((always_inline)) uint16_t WriteAt(uint16_t deadline, uint8_t lines) {
    uint8_t pins;
    return static_cast<uint16_t>(deadline + ChangeAt<kNone>(deadline, PortValue(lines), pins));
  }
  __attribute__((always_inline)) uint16_t WriteFirstAt(uint16_t deadline, uint8_t lines) {
    uint8_t pins;
    return static_cast<uint16_t>(deadline +
                                 ChangeAt<kNone, true>(deadline, PortValue(lines), pins));
  }
  __attribute__((always_inline)) uint16_t ReadWriteAt(uint16_t deadline, uint8_t lines,
                                                      bool& miso) {
    uint8_t pins;
    const uint16_t late = ChangeAt<kBefore>(deadline, PortValue(lines), pins);
    miso = (pins & kMiso) != 0;
    return static_cast<uint16_t>(deadline + late);
  }
  // (PINB shows the input a cycle after it changes; MISO has been stable
  // since the last fall.)
  __attribute__((always_inline)) uint16_t WriteReadAt(uint16_t deadline, uint8_t lines,
                                                      bool& miso) {
    uint8_t pins;
    const uint16_t late = ChangeAt<kAfter>(deadline, PortValue(lines), pins);
    miso = (pins & kMiso) != 0;
    return static_cast<uint16_t>(deadline + late);
  }

  // A cycle-counted frame (see CountedTiming.h), eight bits a turn of its
  // loop: each change comes a fixed number of cycles after the one before,
  // whatever the bits, so each phase is the ticks CountTiming says. Its first
  // change is made as ChangeAt makes one, the same cycles after the deadline.
  // The serial port is looked at once or twice a bit (kLooks) in as many
  // cycles whether a byte has come or not; the bytes go to gFrameInput. With
  // kOneLookSending the high phase hands a byte of the send ring to the
  // transmitter if it has room, in as many cycles whether it has or not
  // (the ring's tail in Y meanwhile).
  // (Bits and masks written out: an asm takes at most 30 operands.)
  static_assert(RXC0 == 7 && UDRE0 == 5 && PB4 == 4, "the counted code's bit numbers");
  static_assert(kMosi == 0x08 && kSck == 0x20, "the counted code's line masks");
  template <torvane::bridge::CountedLooks kLooks>
  __attribute__((always_inline)) static uint16_t CountedBits(
      uint16_t deadline, uint8_t* bytes, uint8_t length, uint8_t base,
      const torvane::bridge::CountedTiming& c, uint16_t& received) {
    const uint16_t early = static_cast<uint16_t>(deadline - 7);
    uint16_t e;
    uint8_t ob, ib = 0, vm, vs, d, t, n = length, high = 0;
    uint8_t* x = gFrameInput;
    const uint8_t head = gSendHead;
    // clang-format off
    asm volatile(
        // Before the wait: the ring's tail in Y when sending, the first
        // byte and its first bit's lines.
        ".if %[looks] == 2\n\t"
        "lds r28, %[tail]\n\t"
        "ldi r29, hi8(%[ring])\n\t"
        ".endif\n\t"
        "ld %[ob], Z\n\t"
        "mov %[vm], %[base]\n\t"
        "sbrc %[ob], 7\n\t"
        "ori %[vm], 0x08\n\t"
        // ChangeAt's wait and read slot, so that the first change comes the
        // cycles after its deadline that ChangeAt's do (from the wait's last
        // turn's start):
        TORVANE_WAIT_FOR_DEADLINE          // 22 - (e & 7)
        "nop\n\t"                          // 1  (23 - (e & 7))
        "10:\n\t"
        ".irp k,7,6,5,4,3,2,1,0\n\t"
        // Each phase counted from the change that begins it, which is its
        // (0) and the phase before's last count. Set-up: 14 + 3 n.
        "out %[portb], %[vm]\n\t"          // 1  (0)   MOSI: the set-up begins
        "mov %[vs], %[vm]\n\t"             // 1  (1)
        "ori %[vs], 0x20\n\t"              // 1  (2)   with SCK for the rise
        TORVANE_LOOK_AT_SERIAL             // 11 (13)
        "mov %[d], %[setupLoops]\n\t"      // 1  (14)
        "1: dec %[d]\n\t"                  // 1  a turn
        "brne 1b\n\t"                      // 2  a turn, 1 the last: (13 + 3 n)
        // High: 16 + 3 n with two looks | 6 + 3 n with one | 18 + 3 n sending.
        "out %[portb], %[vs]\n\t"          // 1  (14 + 3 n) SCK rises: (0)
        "in %[t], %[pinb]\n\t"             // 1  (1)   MISO, a cycle after the rise
        "lsl %[ib]\n\t"                    // 1  (2)
        "sbrc %[t], 4\n\t"                 // 1  (3); MISO low: 2 (4), skips
        "ori %[ib], 1\n\t"                 // 1  (4)
        ".if %[looks] == 0\n\t"
        TORVANE_LOOK_AT_SERIAL             // 11 (15)  two looks
        ".elseif %[looks] == 1\n\t"
        "nop\n\t"                          // 1  (5)   one look
        ".else\n\t"
        TORVANE_SEND_FROM_RING             // 13 (17)  sending
        ".endif\n\t"
        "mov %[d], %[highLoops]\n\t"       // 1  (16 | 6 | 18)
        "1: dec %[d]\n\t"                  // 1  a turn
        "brne 1b\n\t"                      // 2  a turn, 1 the last: (15 | 5 | 17, + 3 n)
        // After the fall: 4 + 3 n, at a byte's end 8 more.
        "out %[portb], %[vm]\n\t"          // 1  (16 | 6 | 18, + 3 n) SCK falls: (0)
        ".if \\k == 0\n\t"                 //    at a byte's end:
        "st Z+, %[ib]\n\t"                 // 2  (2)   the answer in the sent byte's place
        "ld %[ob], Z\n\t"                  // 2  (4)   the next byte
        "dec %[n]\n\t"                     // 1  (5)
        ".endif\n\t"
        "mov %[vm], %[base]\n\t"           // 1  (1), at a byte's end (6)
        ".if \\k == 0\n\t"
        "sbrc %[ob], 7\n\t"                // 1; the next bit 0: 2, skips
        ".else\n\t"
        "sbrc %[ob], \\k-1\n\t"            // 1; the next bit 0: 2, skips
        ".endif\n\t"
        "ori %[vm], 0x08\n\t"              // 1  (3), (8)  MOSI for the next bit
        "mov %[d], %[afterFallLoops]\n\t"  // 1  (4), (9)
        "1: dec %[d]\n\t"                  // 1  a turn
        "brne 1b\n\t"                      // 2  a turn, 1 the last: (3 + 3 n), (8 + 3 n)
        ".if \\k == 0\n\t"
        "cpse %[n], __zero_reg__\n\t"      // 1  (9 + 3 n); after the last byte 2, skips
        "rjmp 10b\n\t"                     // 2  (11 + 3 n), to the next byte's change
        ".endif\n\t"
        ".endr\n\t"                        // the next change: (4 + 3 n), (12 + 3 n)
        "11:\n\t"
        ".if %[looks] == 2\n\t"
        "sts %[tail], r28\n\t"
        ".endif\n\t"
        : [e] "=&r"(e), [ob] "=&r"(ob), [ib] "+d"(ib), [vm] "=&d"(vm), [vs] "=&d"(vs), [d] "=&r"(d),
          [t] "=&d"(t), [n] "+r"(n), [high] "+d"(high), [z] "+z"(bytes), [x] "+x"(x)
        : [early] "r"(early), [base] "r"(base), [setupLoops] "r"(c.setupLoops),
          [highLoops] "r"(c.highLoops), [afterFallLoops] "r"(c.afterFallLoops),
          [tcnt] "i"(_SFR_MEM_ADDR(TCNT1L)), [ucsra] "i"(_SFR_MEM_ADDR(UCSR0A)),
          [udr] "i"(_SFR_MEM_ADDR(UDR0)), [pinb] "I"(_SFR_IO_ADDR(PINB)),
          [portb] "I"(_SFR_IO_ADDR(PORTB)), [looks] "i"(static_cast<uint8_t>(kLooks)),
          [head] "r"(head), [tail] "i"(&gSendTail), [ring] "i"(gSendRing)
        : "memory", "r28", "r29");
    // clang-format on
    received = static_cast<uint16_t>((static_cast<uint16_t>(high) << 8) |
                                     static_cast<uint8_t>(reinterpret_cast<uintptr_t>(x)));
    return static_cast<uint16_t>(e & ~7u);
  }

  // The counted code's phases as counted on its asm (each with one turn of
  // its delay loop, which is 3 cycles a turn and nothing more), against the
  // figures the host computes their ticks from. The code before MOSI's or
  // SCK's change takes as long on both paths of its skip (sbrc and the ori
  // it skips, or sbrc skipping).
  static_assert(DelayLoopCycles(1) == 3 && DelayLoopCycles(255) == 3 * 255, "the delay loops");
  static constexpr uint16_t kReadMisoCycles = Cycles(1, 1, 1, 1);  // in, lsl, sbrc, ori
  static constexpr uint16_t kNextMosiCycles = Cycles(1, 1, 1);     // mov, sbrc, ori
  static_assert(kReadMisoCycles == Cycles(1, 1, 2) && kNextMosiCycles == Cycles(1, 2),
                "a skip takes the cycles of what it skips");
  static_assert(Cycles(1, 1, kLookCycles, DelayLoopCycles(1), 1) ==
                    torvane::bridge::kCountedSetupFixed + 3,
                "the set-up's code: mov, ori, a look, the delay, out");
  static_assert(Cycles(kReadMisoCycles, kLookCycles, DelayLoopCycles(1), 1) ==
                    torvane::bridge::kCountedHighFixed + 3,
                "the high phase's code with a look");
  static_assert(Cycles(kReadMisoCycles, 1, DelayLoopCycles(1), 1) ==
                    torvane::bridge::kCountedHighFixedOneLook + 3,
                "the high phase's code with a nop for its look");
  static_assert(Cycles(kReadMisoCycles, kSendCycles, DelayLoopCycles(1), 1) ==
                    torvane::bridge::kCountedHighFixedSending + 3,
                "the high phase's code handing a byte to the transmitter");
  static_assert(Cycles(kNextMosiCycles, DelayLoopCycles(1), 1) ==
                    torvane::bridge::kCountedAfterFallFixed + 3,
                "the after-fall phase's code");
  static_assert(Cycles(2, 2, 1, 1, 2) == torvane::bridge::kCountedByteEndTicks,
                "a byte's end: st, ld, dec, cpse and the rjmp back");
  // The high phase's look comes 4 cycles after its change (MISO's read),
  // the set-up's 2 after its own (mov, ori).
  static_assert(kReadMisoCycles - Cycles(1, 1) == torvane::bridge::kCountedLookShift,
                "where the looks sit in their phases");

  uint16_t ShiftCounted(uint16_t deadline, uint8_t* bytes, uint8_t length,
                        const torvane::bridge::CountedTiming& c, uint8_t lines) {
    ServeSerialWhileFar(deadline, 128);
    const uint8_t base = static_cast<uint8_t>(kMiso | kPortBits[lines & torvane::bridge::kLineRst]);
    uint16_t received;
    using torvane::bridge::CountedLooks;
    const uint16_t late =
        c.looks == CountedLooks::kOneLookSending
            ? CountedBits<CountedLooks::kOneLookSending>(deadline, bytes, length, base, c, received)
        : c.looks == CountedLooks::kOneLook
            ? CountedBits<CountedLooks::kOneLook>(deadline, bytes, length, base, c, received)
            : CountedBits<CountedLooks::kTwoLooks>(deadline, bytes, length, base, c, received);
    // Interrupts have been off since before the wait for the deadline (at
    // most 32,767 ticks ahead) and the frame lasts at most
    // kMostCountedTicks: the timer wrapped once at the most.
    static_assert(torvane::bridge::kMostCountedTicks + 0x8000 + 2048 < 0x10000,
                  "a counted frame's wrap is counted after it");
    CountTimerWrap();
    // More than the buffer holds overwrote its first bytes (the host keeps
    // a counted frame short enough that it does not): handing over a whole
    // buffer's worth overflows the board's ring, which says so.
    uint16_t keep = received > sizeof gFrameInput ? sizeof gFrameInput : received;
    // The serial port goes on bringing bytes while the buffer is handed
    // over with interrupts still off: they queue behind it, in order, in
    // the places already handed over (the buffer taken as a ring).
    for (uint16_t i = 0; i < keep; ++i) {
      if ((UCSR0A & _BV(RXC0)) && keep - i < sizeof gFrameInput) gFrameInput[keep++ & 0xFF] = UDR0;
      TakeIn(gFrameInput[i & 0xFF]);
    }
    // Nothing after the frame's last change needs exact cycles, and the
    // receiver holds two bytes: interrupts on again at once.
    WakeTransmitter();
    sei();
    return late;
  }

  // Counts a wrap of the timer while interrupts are off (at most one can
  // have happened since the last call: it comes at least once a byte of a
  // timed frame, and after a counted one).
  __attribute__((always_inline)) void CountTimerWrap() {
    if (TIFR1 & _BV(TOV1)) {
      TIFR1 = _BV(TOV1);
      gTimerHigh = static_cast<uint16_t>(gTimerHigh + 1);
    }
  }

  void Write(uint8_t lines) { PORTB = static_cast<uint8_t>(kMiso | kPortBits[lines & 7]); }

  __attribute__((always_inline)) bool Miso() { return (PINB & kMiso) != 0; }

  void Drive(bool on) {
    if (on)
      DDRB |= kOutputs;
    else
      DDRB &= static_cast<uint8_t>(~kOutputs);
  }

  void SendOneQueued() { SendOneIfReady(); }

  // Into the ring; only a full ring makes it wait, sending meanwhile.
  void Send(const uint8_t* p, uint16_t n) {
    uint8_t head = gSendHead;
    while (n != 0) {
      // What fits now goes in one stretch.
      uint8_t room = static_cast<uint8_t>(gSendTail - head - 1);
      while (room == 0) {
        SendOneIfReady();
        room = static_cast<uint8_t>(gSendTail - head - 1);
      }
      if (room > n) room = static_cast<uint8_t>(n);
      n = static_cast<uint16_t>(n - room);
      // In two copies at most, the second from the ring's start.
      const uint16_t toEnd = static_cast<uint16_t>(sizeof gSendRing - head);
      const uint8_t first = room < toEnd ? room : static_cast<uint8_t>(toEnd);
      __builtin_memcpy(gSendRing + head, p, first);
      __builtin_memcpy(gSendRing, p + first, static_cast<uint8_t>(room - first));
      p += room;
      head = static_cast<uint8_t>(head + room);
      gSendHead = head;
      SendOneIfReady();
    }
  }

  bool Put(uint8_t byte) {
    const uint8_t head = gSendHead;
    if (static_cast<uint8_t>(head + 1) == gSendTail) return false;
    gSendRing[head] = byte;
    gSendHead = static_cast<uint8_t>(head + 1);
    return true;
  }

  void BeginExact() { cli(); }
  void EndExact() { sei(); }
};

// The UART's divisors at double speed: 1,000,000 baud exactly, and 115200
// to within 2.1 %.
constexpr uint16_t kFastDivisor = 16000000UL / 8 / torvane::bridge::kSerialBaud - 1;
constexpr uint16_t kFallbackDivisor = 16000000UL / 8 / torvane::bridge::kFallbackBaud - 1;

AvrHardware gHardware;
BridgeBoard<AvrHardware> gBoard(gHardware);

bool BoardWorkInFrame() {
  return gBoard.WorkInFrame();
}

void TakeIn(uint8_t byte) {
  gBoard.Receive(byte);
}

}  // namespace

ISR(USART_RX_vect) {
  // A framing error at 1,000,000 baud is the host at the fallback rate
  // (its 0x00 holds the line low for nine of its bits): follow it there.
  const bool framing = (UCSR0A & _BV(FE0)) != 0;
  const uint8_t byte = UDR0;
  if (framing && UBRR0 == kFastDivisor) {
    UBRR0 = kFallbackDivisor;
    return;
  }
  gBoard.Receive(byte);
  gReceived = true;
}

// A byte of the send ring into the transmitter, or the interrupt off when
// the ring is empty. Written out, with the three registers it needs saved:
// it comes once a byte while answers go out, often between counted frames,
// where the chip waits (the compiler's form saves seven and takes some 60
// cycles in all). Counted from the interrupt's response (4 cycles) and the
// vector's jmp (3): 45 cycles when it sends a byte, 41 when it goes off.
ISR(USART_UDRE_vect, ISR_NAKED) {
  // clang-format off
  asm volatile(
      "push r24\n\t"               // 2  (9)
      "in r24, __SREG__\n\t"       // 1  (10)
      "push r24\n\t"               // 2  (12)
      "push r30\n\t"               // 2  (14)
      "push r31\n\t"               // 2  (16)
      "lds r30, %[tail]\n\t"       // 2  (18)
      "lds r24, %[head]\n\t"       // 2  (20)
      "cp r30, r24\n\t"            // 1  (21)
      "breq 1f\n\t"                // 1  (22); the ring empty: 2 (23)
      "ldi r31, hi8(%[ring])\n\t"  // 1  (23)  the ring is aligned: the tail is the low byte
      "ld r24, Z\n\t"              // 2  (25)
      "sts %[udr], r24\n\t"        // 2  (27)
      "inc r30\n\t"                // 1  (28)
      "sts %[tail], r30\n\t"       // 2  (30)
      "rjmp 2f\n\t"                // 2  (32)
      "1: lds r24, %[ucsrb]\n\t"   // 2  (25)  empty
      "andi r24, %[off]\n\t"       // 1  (26)
      "sts %[ucsrb], r24\n\t"      // 2  (28)
      "2: pop r31\n\t"             // 2  (34), empty (30)
      "pop r30\n\t"                // 2  (36), (32)
      "pop r24\n\t"                // 2  (38), (34)
      "out __SREG__, r24\n\t"      // 1  (39), (35)
      "pop r24\n\t"                // 2  (41), (37)
      "reti\n\t"                   // 4  (45), (41)
      :
      : [tail] "i"(&gSendTail), [head] "i"(&gSendHead), [ring] "i"(gSendRing),
        [udr] "i"(_SFR_MEM_ADDR(UDR0)), [ucsrb] "i"(_SFR_MEM_ADDR(UCSR0B)),
        [off] "n"(0xFF & ~_BV(UDRIE0)));
  // clang-format on
}

ISR(TIMER1_OVF_vect) {
  gTimerHigh = static_cast<uint16_t>(gTimerHigh + 1);
}

int main() {
  // A watchdog reset leaves the watchdog on (at its shortest period) until
  // MCUSR's WDRF is cleared, and a bootloader that starts the application
  // after one need not turn it off: Debian's optiboot build, 21 bytes too big
  // for its boot section, loses the code that does. Off here, or the board
  // would reset every 16 ms.
  MCUSR = 0;
  wdt_disable();
  TCCR1A = 0;
  TCCR1B = _BV(CS10);  // 16 MHz, no prescaler
  TIMSK1 = _BV(TOIE1);
  UCSR0A = _BV(U2X0);
  UBRR0 = kFastDivisor;
  UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
  UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
  PORTB = kMiso;  // the outputs low when driven; a pull-up on MISO
  sei();
  gBoard.Start();
  set_sleep_mode(SLEEP_MODE_IDLE);
  for (;;) {
    gReceived = false;
    const bool busy = gBoard.Service();
    gHardware.Now();  // keeps the count across the timer's wrap
    SendOneIfReady();
    // Nothing to do until the host's next byte (or the timer's overflow,
    // which keeps the count): the board sleeps, as a board on a desk may.
    // Interrupts stay off from the check to the sleep (sei takes effect
    // after the next instruction), so that a byte just come wakes it.
    cli();
    if (!busy && !gReceived && gSendHead == gSendTail) {
      sleep_enable();
      sei();
      sleep_cpu();
      sleep_disable();
    }
    sei();
  }
}
