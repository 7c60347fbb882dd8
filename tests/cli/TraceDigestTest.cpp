// SPDX-License-Identifier: GPL-2.0-or-later
// Every job drives the port exactly as it did when these digests were taken:
// normal and fast timing, both cable variants, both layouts, each command, a
// fast write that skips the bytes the chip already holds, and failures. A
// change to how the program reaches the port that moves a single access or
// its time shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/CommandLineFolder.h"
#include "tests/support/TraceDigest.h"

namespace {

using TraceDigest = torvane::testing::CommandLineFolder;

std::uint64_t Digest(const std::string& text) {
  return torvane::testing::FnvDigest(text);
}

struct TracedRun {
  const char* name;
  std::vector<const char*> before;  // untraced runs that set the chip up
  const char* traced;               // the run whose trace is compared
  int exitCode;
  std::uint64_t digest;
  std::size_t lines;
};
void PrintTo(const TracedRun& c, std::ostream* os) {
  *os << c.name;
}

class TraceDigestCase : public TraceDigest, public ::testing::WithParamInterface<TracedRun> {};

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + (i >> 7)) & 0xFF);
  return bytes;
}

TEST_P(TraceDigestCase, IsUnchanged) {
  const TracedRun& c = GetParam();
  WriteFile("small.bin", Pattern(2112, 13));
  WriteFile("full.bin", Pattern(10240, 29));
  // small.bin with five code bytes changed, for the fast skip.
  std::string changed = Pattern(2112, 13);
  for (std::size_t a : {3u, 100u, 777u, 1500u, 2047u}) changed[a] = static_cast<char>(~changed[a]);
  WriteFile("changed.bin", changed);
  for (const char* run : c.before) ASSERT_EQ(Torvane(run).exitCode, 0) << run;
  const auto result = Torvane(std::string("--trace trace.txt ") + c.traced);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
  const std::string trace = ReadFile("trace.txt");
  std::size_t lines = 0;
  for (char ch : trace) lines += ch == '\n';
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(Digest(trace), c.digest) << std::hex << "0x" << Digest(trace);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TraceDigestCase,
    ::testing::Values(
        TracedRun{"WriteWire",
                  {},
                  "--yes --cable wire write small.bin",
                  0,
                  0xc00c6e06b98ac8c8ull,
                  406692},
        TracedRun{"WriteDriver",
                  {},
                  "--yes --cable driver write small.bin",
                  0,
                  0x42c87db74d1e28fcull,
                  406692},
        TracedRun{"ReadWire",
                  {"--yes --no-protect write small.bin"},
                  "read out.bin",
                  0,
                  0x277c4598ca2255ull,
                  203154},
        TracedRun{"VerifyDriver",
                  {"--yes --no-protect write small.bin"},
                  "--cable driver verify small.bin",
                  0,
                  0x710e9fd51a887a9dull,
                  203154},
        TracedRun{"Erase", {}, "erase", 0, 0x297a7361a8f8a040ull, 297},
        TracedRun{"ProtectDriver", {}, "--cable driver protect", 0, 0x93b894bd5fc6e9ccull, 489},
        TracedRun{"FastWriteWire",
                  {},
                  "--fast --crystal 12 --yes write small.bin",
                  0,
                  0xa076a068abad250ull,
                  6667428},
        TracedRun{"FastWriteDriver",
                  {},
                  "--fast --crystal 3 --cable driver --yes write small.bin",
                  0,
                  0xc1e7f88c7fa7d85aull,
                  2021796},
        TracedRun{"FastWriteChangedBytes",
                  {"--yes --no-protect --fast --crystal 12 write small.bin"},
                  "--fast --crystal 12 --yes --no-erase --no-protect write changed.bin",
                  0,
                  0xaa0b4066ca37b704ull,
                  218994},
        TracedRun{"FastReadVerify",
                  {"--yes --no-protect --fast --crystal 12 write small.bin"},
                  "--fast --crystal 20 --sim-crystal 20 verify small.bin",
                  0,
                  0xab196261ef9e27cdull,
                  203154},
        TracedRun{
            "FastEraseProtect", {}, "--fast --crystal 3 erase", 0, 0x2c2fc65a00529640ull, 297},
        TracedRun{"FullChipFastWrite",
                  {},
                  "--full-chip --fast --crystal 3 --yes write full.bin",
                  0,
                  0x98e5f852855c31e8ull,
                  9797028},
        TracedRun{"FullChipRead",
                  {"--full-chip --fast --crystal 12 --yes --no-protect write full.bin"},
                  "--full-chip read out.hex",
                  0,
                  0xcdc9dcada5a1766dull,
                  983442},
        TracedRun{"BadCellWrite",
                  {},
                  "--sim-fault bad-cell:code:5 --yes write small.bin",
                  1,
                  0x71481490b0a4d2acull,
                  1650},
        TracedRun{"FastBadCellWrite",
                  {},
                  "--fast --crystal 12 --sim-fault bad-cell:code:300 --yes write small.bin",
                  1,
                  0x31b134dc02ea8952ull,
                  950994},
        TracedRun{"NoChipRead",
                  {},
                  "--sim-fault no-chip-high read out.bin",
                  1,
                  0x2fdeb174b3837fb0ull,
                  3077},
        TracedRun{"PortLostWrite",
                  {},
                  "--sim-fault port-lost:5000 --yes write small.bin",
                  2,
                  0x688718bd34ee0948ull,
                  5006}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
