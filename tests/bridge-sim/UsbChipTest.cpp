// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/bridge-sim/UsbChip.h"

namespace torvane::testing {
namespace {

constexpr std::uint64_t kByteCycles = 160;  // a byte at 1,000,000 baud, 16 MHz
constexpr double kCyclesPerUs = 16.0;

struct Answer {
  std::uint64_t shortest = ~0ull, longest = 0;
};

// A request of requestBytes written by the host at each of many cycles
// spread over the chip's timer and frame phases, the board answering with
// answerBytes the moment the request is in: the time from the host's write
// to the answer's last byte reaching it, shortest and longest.
Answer TimeAnswers(const UsbChipModel& model, std::uint64_t requestBytes,
                   std::uint64_t answerBytes) {
  Answer a;
  UsbChip chip(model);
  // 0.512 s: a whole number of 4.096 ms timer periods and of 1 ms frames.
  for (std::uint64_t written = 1'000'000; written < 1'000'000 + 8'192'000; written += 331) {
    std::uint64_t at = chip.NextFrame(written) + requestBytes * kByteCycles;
    std::vector<std::uint8_t> host;
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < answerBytes; ++i) {
      at += kByteCycles;
      chip.FromBoard(static_cast<std::uint8_t>(i), at);
      if (chip.NextSend() <= at) chip.Send(last = at, host);
    }
    if (chip.Holding()) chip.Send(last = chip.NextSend(), host);
    EXPECT_EQ(host.size(), answerBytes);
    a.shortest = std::min(a.shortest, last - written);
    a.longest = std::max(a.longest, last - written);
  }
  return a;
}

// A single short answer (an 8-byte answer to a 7-byte request, 0.15 ms on
// the line) through each chip: the 16U2 holds it up to its 4.096 ms timer,
// the FT232R up to its 1 ms latency timer, the CH340 to the next frame, and
// the host's request waits for a frame first (no chip: the simulator's
// 20 us service step).
TEST(UsbChipTest, ASingleAnswerTakesWhatEachChipHoldsItFor) {
  struct Case {
    const char* model;
    double longestAtLeastUs, longestAtMostUs;
  };
  const Case cases[] = {
      {"16u2", 4096 + 150, 4096 + 1000 + 150},
      {"ft232r", 1000 + 150, 1000 + 1000 + 150},
      {"ch340", 1000 + 150, 1000 + 1000 + 150},
      {"none", 150, 150 + 20},
  };
  std::printf("  chip    shortest   longest (a single answer, host write to answer)\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const UsbChipModel* model = UsbChipNamed(c.model);
    ASSERT_NE(model, nullptr);
    const Answer a = TimeAnswers(*model, 7, 8);
    const double shortestUs = static_cast<double>(a.shortest) / kCyclesPerUs;
    const double longestUs = static_cast<double>(a.longest) / kCyclesPerUs;
    std::printf("  %-7s %7.3f ms %7.3f ms\n", c.model, shortestUs / 1000, longestUs / 1000);
    EXPECT_GE(shortestUs, 150);
    EXPECT_GE(longestUs, c.longestAtLeastUs);
    EXPECT_LE(longestUs, c.longestAtMostUs);
  }
  EXPECT_EQ(UsbChipNamed("pl2303"), nullptr);
}

// The rules that let a long answer go before the timer: more than 96 bytes
// in the 16U2's ring, a full 62-byte packet in the FT232R (whose latency
// timer then starts again).
TEST(UsbChipTest, ALongAnswerGoesOnceThePacketOrTheRingIsFull) {
  struct Case {
    const char* model;
    std::size_t firstSend;  // the bytes that go before the timer
  };
  const Case cases[] = {{"16u2", 97}, {"ft232r", 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    UsbChip chip(*UsbChipNamed(c.model));
    std::vector<std::uint8_t> host;
    // Bytes from just after a timer tick on, a byte's time apart, each
    // checked before the timer could send them.
    std::uint64_t at = 16'000 * 4 * 4096 + 1, sentAt = 0;
    for (std::size_t i = 0; i < 120 && host.empty(); ++i, at += kByteCycles) {
      chip.FromBoard(static_cast<std::uint8_t>(i), at);
      if (chip.NextSend() <= at) chip.Send(sentAt = at, host);
    }
    EXPECT_EQ(host.size(), c.firstSend);
    ASSERT_TRUE(!host.empty());
    // What comes next waits for the timer again, counted from the packet
    // (the FT232R's) or from its own free-running ticks (the 16U2's).
    chip.FromBoard(0, at);
    const std::uint64_t timer = chip.Model().timerCycles;
    if (chip.Model().timerRestarts)
      EXPECT_EQ(chip.NextSend(), sentAt + timer);
    else
      EXPECT_EQ(chip.NextSend() % timer, 0u);
  }
}

}  // namespace
}  // namespace torvane::testing
