#pragma once

#include <cstdint>

namespace torvane {

class ChipOperations;

// How long a byte's write may keep the chip busy before it counts as failed.
constexpr std::int64_t kFastWriteLimitNs = 10'000'000;

// Writes one memory at the fast timing, on a link that ops has opened.
// After an erase in the same job, bytes of 0xFF are only read back; without
// one, each byte is read first and only a differing one is written. The end
// of a write is found by reading the byte until bit 7 is the one written,
// and that read is the byte's verify. Returns true when every byte verified;
// otherwise programming has ended with the failure text of the byte, as in
// the normal write.
bool FastWriteMemory(ChipOperations& ops, bool code, unsigned count, unsigned imageOffset);

}  // namespace torvane
