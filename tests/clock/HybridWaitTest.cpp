// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "clock/HybridWait.h"
#include "clock/VirtualClock.h"

namespace torvane {
namespace {

constexpr std::int64_t kUs = 1000;
constexpr std::int64_t kMs = 1'000'000;

// Virtual time seen through a sleep that wakes where the test says. Each clock
// read costs a little time, so a spin comes to an end.
class ScriptedTimer final : public WaitTimer {
 public:
  // wakeAt(now, wake) gives the time the sleep returns at; below wake is an
  // early return (a signal), above it a late one.
  using WakeRule = std::function<std::int64_t(std::int64_t now, std::int64_t wake)>;
  ScriptedTimer(VirtualClock& clock, WakeRule wakeAt) : clock_(clock), wakeAt_(std::move(wakeAt)) {}

  std::int64_t NowNs() const override {
    clock_.Advance(kReadCostNs);
    ++reads;
    return clock_.NowNs();
  }
  void SleepUntilNs(std::int64_t wakeNs) override {
    const std::int64_t now = clock_.NowNs();
    const std::int64_t at = wakeAt_(now, wakeNs);
    // Time never runs backwards, whatever the rule says.
    if (at > now) clock_.Advance(at - now);
    wakes.push_back(wakeNs);
    readsAtLastWake = reads;
    lastWokeAt = clock_.NowNs();
  }

  static constexpr std::int64_t kReadCostNs = 50;
  mutable int reads = 0;
  int readsAtLastWake = 0;
  std::int64_t lastWokeAt = 0;
  std::vector<std::int64_t> wakes;

 private:
  VirtualClock& clock_;
  WakeRule wakeAt_;
};

ScriptedTimer::WakeRule LateBy(std::int64_t late) {
  return [late](std::int64_t, std::int64_t wake) { return wake + late; };
}

struct WakeCase {
  const char* name;
  ScriptedTimer::WakeRule wakeAt;
};

class HybridWaitWakes : public ::testing::TestWithParam<WakeCase> {};

// A wait of 100 us with a 20 us margin: however the sleep ends, the wait ends
// at its deadline or later, and no later than the sleep's lateness demands.
TEST_P(HybridWaitWakes, NeverEndsBeforeTheDeadline) {
  VirtualClock clock;
  ScriptedTimer timer(clock, GetParam().wakeAt);
  const std::int64_t deadline = clock.NowNs() + 100 * kUs;
  const std::int64_t margin = 20 * kUs;
  SleepMargin learned(margin, true);
  WaitUntil(timer, deadline, learned);
  const std::int64_t end = clock.NowNs();
  EXPECT_GE(end, deadline);
  ASSERT_FALSE(timer.wakes.empty());
  for (std::int64_t wake : timer.wakes) EXPECT_EQ(wake, deadline - margin);
  // It stops at the first clock read past the deadline or the last wake-up.
  EXPECT_LE(end, std::max(deadline, timer.lastWokeAt) + 2 * ScriptedTimer::kReadCostNs);
}

INSTANTIATE_TEST_SUITE_P(
    Sleeps, HybridWaitWakes,
    ::testing::Values(
        WakeCase{"OnTime", LateBy(0)}, WakeCase{"LateByOneNs", LateBy(1)},
        WakeCase{"LateJustUnderTheMargin", LateBy(20 * kUs - 1)},
        WakeCase{"LateByTheMargin", LateBy(20 * kUs)},
        WakeCase{"LateByMoreThanTheMargin", LateBy(20 * kUs + 1)},
        WakeCase{"LateByTenMs", LateBy(10 * kMs)}, WakeCase{"EarlyByOneNs", LateBy(-1)},
        WakeCase{"InterruptedHalfway",
                 [](std::int64_t now, std::int64_t wake) { return now + (wake - now) / 2; }},
        WakeCase{"InterruptedAtOnceFiveTimes",
                 [n = 0](std::int64_t now, std::int64_t wake) mutable {
                   return ++n <= 5 ? now : wake;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HybridWait, SleepsAgainAfterAnEarlyReturn) {
  VirtualClock clock;
  int calls = 0;
  ScriptedTimer timer(clock, [&calls](std::int64_t now, std::int64_t wake) {
    return ++calls < 4 ? now + 1 * kUs : wake;
  });
  const std::int64_t deadline = clock.NowNs() + 1 * kMs;
  SleepMargin margin(20 * kUs, true);
  WaitUntil(timer, deadline, margin);
  EXPECT_EQ(timer.wakes.size(), 4u);
  EXPECT_GE(clock.NowNs(), deadline);
}

TEST(HybridWait, SpinsAllTheWayWhenTheMarginIsLargerThanTheWait) {
  for (std::int64_t wait : {std::int64_t{0}, 1 * kUs, 33 * kUs, 40 * kUs}) {
    VirtualClock clock;
    ScriptedTimer timer(clock, LateBy(0));
    const std::int64_t deadline = clock.NowNs() + wait;
    SleepMargin margin(40 * kUs, false);
    WaitUntil(timer, deadline, margin);
    EXPECT_TRUE(timer.wakes.empty()) << wait;
    EXPECT_EQ(margin.Ns(), 40 * kUs) << "nothing to learn from";
    EXPECT_GE(clock.NowNs(), deadline) << wait;
    EXPECT_LE(clock.NowNs(), deadline + 2 * ScriptedTimer::kReadCostNs) << wait;
  }
}

TEST(HybridWait, SpinsOnlyTheMarginAfterATimelySleep) {
  VirtualClock clock;
  ScriptedTimer timer(clock, LateBy(5 * kUs));
  SleepMargin margin(20 * kUs, true);
  WaitUntil(timer, clock.NowNs() + 2 * kMs, margin);
  // 15 us left after waking, spun in clock reads of 50 ns.
  EXPECT_NEAR(timer.reads - timer.readsAtLastWake, 15 * kUs / ScriptedTimer::kReadCostNs, 2);
}

// Any mix of early and late wake-ups, any margin, any wait.
TEST(HybridWait, RandomWakeUpsNeverEndAWaitEarly) {
  std::mt19937_64 random(14);
  std::uniform_int_distribution<std::int64_t> wakeShift(-200 * kUs, 200 * kUs);
  std::uniform_int_distribution<std::int64_t> length(0, 5 * kMs);
  std::uniform_int_distribution<std::int64_t> initialMargin(0, 2 * kMs);
  SleepMargin margin(initialMargin(random), false);
  for (int i = 0; i < 2000; ++i) {
    if (i % 100 == 0) margin = SleepMargin(initialMargin(random), i % 200 == 0);
    VirtualClock clock;
    ScriptedTimer timer(clock,
                        [&](std::int64_t, std::int64_t wake) { return wake + wakeShift(random); });
    const std::int64_t deadline = clock.NowNs() + length(random);
    WaitUntil(timer, deadline, margin);
    ASSERT_GE(clock.NowNs(), deadline) << "case " << i;
  }
}

TEST(SleepMargin, HighPercentileWithinTheBounds) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> lateness;
    std::int64_t margin;
  };
  std::vector<std::int64_t> oneToHundred;
  for (int i = 1; i <= 100; ++i) oneToHundred.push_back(i * kUs);
  std::vector<std::int64_t> oneOutlier(200, 22 * kUs);
  oneOutlier[17] = 50 * kMs;
  const Case cases[] = {
      {"no samples", {}, 15 * kUs},
      {"all quick, held at the floor", std::vector<std::int64_t>(50, 5 * kUs), 15 * kUs},
      {"the 99th percentile", oneToHundred, 99 * kUs},
      {"one outlier does not set it", oneOutlier, 22 * kUs},
      {"held at the cap", std::vector<std::int64_t>(50, 10 * kMs), 2 * kMs},
  };
  for (const Case& c : cases) EXPECT_EQ(SleepMarginFor(c.lateness), c.margin) << c.name;
}

TEST(SleepMargin, LearnsFromHowLateTheSleepsWake) {
  // Sleeps that keep waking 40 us late lift a 15 us margin above 40 us.
  {
    VirtualClock clock;
    ScriptedTimer timer(clock, LateBy(40 * kUs));
    SleepMargin margin(15 * kUs, true);
    for (int i = 0; i < 40; ++i) WaitUntil(timer, clock.NowNs() + 100 * kUs, margin);
    EXPECT_GT(margin.Ns(), 40 * kUs);
    EXPECT_LT(margin.Ns(), 45 * kUs) << "it stops rising once the sleeps wake in time";
  }
  struct Case {
    const char* name;
    bool realTime;
    std::int64_t start;
    std::vector<std::int64_t> lateness;
    std::int64_t margin;
  };
  // A late sleep is worth 99 timely ones: the margin settles where 1 % wake
  // late.
  std::vector<std::int64_t> ninetyNineQuick(99, 5 * kUs);
  const Case cases[] = {
      {"real-time: an outlier lifts it a microsecond", true, 20 * kUs, {10 * kMs}, 21 * kUs},
      {"normal: a lost time slice lifts it a sixteenth",
       false,
       20 * kUs,
       {10 * kMs + 4 * kUs},
       20 * kUs + 624 * kUs},
      {"normal: slightly late lifts it a microsecond", false, 20 * kUs, {22 * kUs}, 21 * kUs},
      {"a timely sleep lowers it a little", true, 20 * kUs, {5 * kUs}, 20 * kUs - 10},
      {"99 timely sleeps undo one late one", false, 21 * kUs, ninetyNineQuick, 20 * kUs + 10},
      {"never below the floor", true, 15 * kUs, ninetyNineQuick, 15 * kUs},
      {"never above the cap", false, 2 * kMs, {10 * kMs}, 2 * kMs},
      {"a start outside the bounds is brought in", true, 1 * kUs, {}, 15 * kUs},
  };
  for (const Case& c : cases) {
    SleepMargin margin(c.start, c.realTime);
    for (std::int64_t late : c.lateness) margin.Learn(late);
    EXPECT_EQ(margin.Ns(), c.margin) << c.name;
  }
}

TEST(SleepMargin, CalibrationMeasuresLatenessAndIgnoresEarlyReturns) {
  VirtualClock clock;
  int n = 0;
  ScriptedTimer timer(clock, [&n](std::int64_t now, std::int64_t wake) {
    return ++n % 2 == 0 ? now : wake + 30 * kUs;
  });
  const std::int64_t margin = CalibrateSleepMargin(timer, 100);
  EXPECT_EQ(timer.wakes.size(), 100u);
  // The clock read after waking costs 50 ns of virtual time.
  EXPECT_EQ(margin, 30 * kUs + ScriptedTimer::kReadCostNs);
}

}  // namespace
}  // namespace torvane
