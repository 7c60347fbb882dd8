#pragma once

#include <atomic>
#include <cstdint>

namespace torvane {

class PortLink;

// The crystals a target may run on; the serial clock is bound to them.
constexpr std::uint32_t kMinCrystalHz = 3'000'000;
constexpr std::uint32_t kMaxCrystalHz = 24'000'000;

// The bit timing of fast programming. The chip needs each SCK phase to last
// at least 20 periods of its crystal (a whole SCK period at least 40), and
// MOSI to be stable at least one period before SCK rises; the program adds a
// floor of 1 us to that set-up time for the cable's sake.
struct FastBitTiming {
  std::int64_t setupNs;  // MOSI set to SCK rising
  std::int64_t highNs;   // SCK high
  std::int64_t lowNs;    // SCK low, from its fall to the next rise
  std::int64_t BitNs() const { return highNs + lowNs; }
};

// Rounded up, so that a faster crystal than the one named is never assumed.
FastBitTiming FastBitTimingFor(std::uint32_t crystalHz);

// One byte exchanged at the fast timing, most significant bit first, as the
// normal exchange does it: MOSI changes only while SCK is low, MISO is read
// while SCK is high. Each phase is timed from the moment the port write that
// began it returned, so the port's own access time counts towards it.
class FastBits {
 public:
  explicit FastBits(const FastBitTiming& timing) : timing_(timing) {}
  std::uint8_t Exchange(PortLink& link, std::uint8_t out);

 private:
  FastBitTiming timing_;
  std::int64_t sckFellNs_ = 0;  // when the last SCK fall was written
};

// The fast programming choice: off by default; the crystal of the target.
// The window or the command line sets it between operations, an operation
// reads it when it opens.
struct FastMode {
  std::atomic<bool> On{false};
  std::atomic<std::uint32_t> CrystalHz{kMinCrystalHz};
  // Whether the Write job that runs now erased the chip, and what the fast
  // writes of the job did: bytes written and bytes that already matched.
  std::atomic<bool> ErasedInJob{false};
  std::atomic<unsigned> Written{0};
  std::atomic<unsigned> Matched{0};
  void StartJob() {
    ErasedInJob = false;
    Written = 0;
    Matched = 0;
  }
};

}  // namespace torvane
