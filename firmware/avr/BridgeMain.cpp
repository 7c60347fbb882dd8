// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge firmware for an ATmega328P at 16 MHz (Arduino Uno or Nano):
// the board's serial port speaks the bridge protocol, PB2..PB5 (D10..D13)
// are the target's programming lines.
#include <avr/interrupt.h>
#include <avr/io.h>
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

// The wait for a change's deadline on the timer's own 16 bits: an 8-cycle
// loop until the deadline (early = deadline - 7) is near, then 15 - (e & 7)
// cycles (2, 3, 3 with the bit set, 3, 5, 7 without), so that what follows
// comes the same number of cycles after the deadline whatever the loop's
// phase was. Uses the operands [e], [early] and [tcnt].
#define TORVANE_WAIT_FOR_DEADLINE                  \
  "1: lds %A[e], %[tcnt]\n\t" /* 2 */              \
  "lds %B[e], %[tcnt]+1\n\t"  /* 2 */              \
  "sub %A[e], %A[early]\n\t"  /* 1 */              \
  "sbc %B[e], %B[early]\n\t"  /* 1 */              \
  "brmi 1b\n\t"               /* 2 taken, 1 not */ \
  "sbrs %A[e], 0\n\t"                              \
  "rjmp .+0\n\t"                                   \
  "sbrc %A[e], 1\n\t"                              \
  "rjmp 3f\n\t"                                    \
  "rjmp .+0\n\t"                                   \
  "nop\n\t"                                        \
  "3:\n\t"                                         \
  "sbrc %A[e], 2\n\t"                              \
  "rjmp 2f\n\t"                                    \
  "rjmp .+0\n\t"                                   \
  "rjmp .+0\n\t"                                   \
  "nop\n\t"                                        \
  "2:\n\t"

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
  __attribute__((always_inline)) static void ServeSerialWhileFar(uint16_t deadline) {
    for (;;) {
      const int16_t left = static_cast<int16_t>(deadline - TCNT1);
      if (left <= 96) break;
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
    asm volatile(
        TORVANE_WAIT_FOR_DEADLINE
        ".if %[read] == 1\n\t"
        "in %[pins], %[pinb]\n\t"
        ".else\n\t"
        "nop\n\t"
        ".endif\n\t"
        "out %[portb], %[value]\n\t"
        ".if %[read] == 2\n\t"
        "in %[pins], %[pinb]\n\t"
        ".endif\n\t"
        : [e] "=&r"(e), [pins] "=&r"(pins)
        : [early] "r"(early), [value] "r"(value), [tcnt] "i"(_SFR_MEM_ADDR(TCNT1L)),
          [pinb] "I"(_SFR_IO_ADDR(PINB)), [portb] "I"(_SFR_IO_ADDR(PORTB)), [read] "i"(kRead));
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
#define TORVANE_LOOK_AT_SERIAL \
  "lds %[t], %[ucsra]\n\t"     \
  "sbrc %[t], 7\n\t"           \
  "rjmp 8f\n\t"                \
  "rjmp .+0\n\t"               \
  "rjmp .+0\n\t"               \
  "nop\n\t"                    \
  "rjmp 9f\n\t"                \
  "8: lds %[t], %[udr]\n\t"    \
  "st X, %[t]\n\t"             \
  "subi r26, 0xFF\n\t"         \
  "sbci %[high], 0xFF\n\t"     \
  "9:\n\t"
// 13 cycles whatever it finds: 11 to hand a byte over, and a jump.
#define TORVANE_SEND_FROM_RING \
  "lds %[t], %[ucsra]\n\t"     \
  "sbrs %[t], 5\n\t"           \
  "rjmp 6f\n\t"                \
  "cp r28, %[head]\n\t"        \
  "breq 7f\n\t"                \
  "ld %[t], Y\n\t"             \
  "sts %[udr], %[t]\n\t"       \
  "inc r28\n\t"                \
  "rjmp 5f\n\t"                \
  "6: rjmp .+0\n\t"            \
  "7: rjmp .+0\n\t"            \
  "rjmp .+0\n\t"               \
  "rjmp .+0\n\t"               \
  "5:\n\t"
    asm volatile(
        ".if %[looks] == 2\n\t"
        "lds r28, %[tail]\n\t"
        "ldi r29, hi8(%[ring])\n\t"
        ".endif\n\t"
        "ld %[ob], Z\n\t"
        "mov %[vm], %[base]\n\t"
        "sbrc %[ob], 7\n\t"
        "ori %[vm], 0x08\n\t"
        // ChangeAt's wait, to its read slot
        TORVANE_WAIT_FOR_DEADLINE
        "nop\n\t"
        "10:\n\t"
        ".irp k,7,6,5,4,3,2,1,0\n\t"
        // set-up: 14 + 3 n
        "out %[portb], %[vm]\n\t"
        "mov %[vs], %[vm]\n\t"
        "ori %[vs], 0x20\n\t" TORVANE_LOOK_AT_SERIAL
        "mov %[d], %[setupLoops]\n\t"
        "1: dec %[d]\n\t"
        "brne 1b\n\t"
        // high: 16 + 3 n, or 6 + 3 n with one look, 18 + 3 n sending
        "out %[portb], %[vs]\n\t"
        "in %[t], %[pinb]\n\t"
        "lsl %[ib]\n\t"
        "sbrc %[t], 4\n\t"
        "ori %[ib], 1\n\t"
        ".if %[looks] == 0\n\t" TORVANE_LOOK_AT_SERIAL
        ".elseif %[looks] == 1\n\t"
        "nop\n\t"
        ".else\n\t" TORVANE_SEND_FROM_RING
        ".endif\n\t"
        "mov %[d], %[highLoops]\n\t"
        "1: dec %[d]\n\t"
        "brne 1b\n\t"
        // after the fall: 4 + 3 n, 8 more at a byte's end
        "out %[portb], %[vm]\n\t"
        ".if \\k == 0\n\t"
        "st Z+, %[ib]\n\t"
        "ld %[ob], Z\n\t"
        "dec %[n]\n\t"
        ".endif\n\t"
        "mov %[vm], %[base]\n\t"
        ".if \\k == 0\n\t"
        "sbrc %[ob], 7\n\t"
        ".else\n\t"
        "sbrc %[ob], \\k-1\n\t"
        ".endif\n\t"
        "ori %[vm], 0x08\n\t"
        "mov %[d], %[afterFallLoops]\n\t"
        "1: dec %[d]\n\t"
        "brne 1b\n\t"
        ".if \\k == 0\n\t"
        "cpse %[n], __zero_reg__\n\t"
        "rjmp 10b\n\t"
        ".endif\n\t"
        ".endr\n\t"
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
#undef TORVANE_LOOK_AT_SERIAL
#undef TORVANE_SEND_FROM_RING
    received = static_cast<uint16_t>((static_cast<uint16_t>(high) << 8) |
                                     static_cast<uint8_t>(reinterpret_cast<uintptr_t>(x)));
    return static_cast<uint16_t>(e & ~7u);
  }

  uint16_t ShiftCounted(uint16_t deadline, uint8_t* bytes, uint8_t length,
                        const torvane::bridge::CountedTiming& c, uint8_t lines) {
    ServeSerialWhileFar(deadline);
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

  void Write(uint8_t lines) {
    PORTB = static_cast<uint8_t>(kMiso | kPortBits[lines & 7]);
  }

  __attribute__((always_inline)) bool Miso() {
    return (PINB & kMiso) != 0;
  }

  void Drive(bool on) {
    if (on)
      DDRB |= kOutputs;
    else
      DDRB &= static_cast<uint8_t>(~kOutputs);
  }

  void SendOneQueued() {
    SendOneIfReady();
  }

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

  void BeginExact() {
    cli();
  }
  void EndExact() {
    sei();
  }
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
}

// A byte of the send ring into the transmitter, or the interrupt off when
// the ring is empty. Written out, with the three registers it needs saved:
// it comes once a byte while answers go out, often between counted frames,
// where the chip waits (the compiler's form saves seven and takes some 60
// cycles in all; this one some 41).
ISR(USART_UDRE_vect, ISR_NAKED) {
  asm volatile(
      "push r24\n\t"
      "in r24, __SREG__\n\t"
      "push r24\n\t"
      "push r30\n\t"
      "push r31\n\t"
      "lds r30, %[tail]\n\t"
      "lds r24, %[head]\n\t"
      "cp r30, r24\n\t"
      "breq 1f\n\t"
      "ldi r31, hi8(%[ring])\n\t"  // the ring is aligned: the tail is the low byte
      "ld r24, Z\n\t"
      "sts %[udr], r24\n\t"
      "inc r30\n\t"
      "sts %[tail], r30\n\t"
      "rjmp 2f\n\t"
      "1: lds r24, %[ucsrb]\n\t"
      "andi r24, %[off]\n\t"
      "sts %[ucsrb], r24\n\t"
      "2: pop r31\n\t"
      "pop r30\n\t"
      "pop r24\n\t"
      "out __SREG__, r24\n\t"
      "pop r24\n\t"
      "reti\n\t"
      :
      : [tail] "i"(&gSendTail), [head] "i"(&gSendHead), [ring] "i"(gSendRing),
        [udr] "i"(_SFR_MEM_ADDR(UDR0)), [ucsrb] "i"(_SFR_MEM_ADDR(UCSR0B)),
        [off] "n"(0xFF & ~_BV(UDRIE0)));
}

ISR(TIMER1_OVF_vect) {
  gTimerHigh = static_cast<uint16_t>(gTimerHigh + 1);
}

int main() {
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
  for (;;) {
    gBoard.Service();
    gHardware.Now();  // keeps the count across the timer's wrap
    SendOneIfReady();
  }
}
