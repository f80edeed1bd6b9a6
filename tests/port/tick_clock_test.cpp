#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/tick_clock.h"

namespace {

std::string ClockText(uint32_t ticks) {
    ClockTime t = TicksToClock(ticks);
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u", t.hours, t.minutes, t.seconds, t.hundredths);
    return text;
}

TEST(TickClock, TicksToClockGivesTheTimeOfDay) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0:00:00.00"},     {1, "0:00:00.05"},        {18, "0:00:00.98"},
        {19, "0:00:01.04"},    {65543, "0:59:59.98"},    {1573039, "23:59:59.94"},
    };
    for (const auto& [ticks, text] : cases) EXPECT_EQ(ClockText(ticks), text) << ticks;
}

TEST(TickClock, ElapsedTicksAcrossMidnight) {
    EXPECT_EQ(ElapsedTicks(100, 150), 50u);
    EXPECT_EQ(ElapsedTicks(kTicksPerDay - 3, 7), 10u);
    EXPECT_EQ(ElapsedTicks(5, 5), 0u);
}

class SimulatedTime : public testing::Test {
protected:
    void TearDown() override { UseRealClock(); }
};

TEST_F(SimulatedTime, AWaitAcrossMidnightEndsAfterItsTicks) {
    UseSimulatedClock(kTicksPerDay - 3);
    WaitTicks(10);
    EXPECT_EQ(ReadTicks(), 7u);
    WaitTicks(0);
    EXPECT_EQ(ReadTicks(), 7u);
}

TEST_F(SimulatedTime, CalendarFollowsSimulatedTime) {
    UseSimulatedClock(0);
    std::time_t start = tickClock.CalendarSeconds();
    AdvanceSimulatedClock(182);   // ten seconds of timer ticks
    EXPECT_EQ(tickClock.CalendarSeconds() - start, 9);
    AdvanceSimulatedClock(1);
    EXPECT_EQ(tickClock.CalendarSeconds() - start, 10);
    EXPECT_EQ(ReadTicks(), 183u);
}

TEST(TickClock, MillisecondsCoverTheTicks) {
    EXPECT_EQ(TicksToMilliseconds(0), 0);
    EXPECT_EQ(TicksToMilliseconds(1), 55);
    EXPECT_EQ(TicksToMilliseconds(18), 989);
    EXPECT_EQ(TicksToMilliseconds(20 * 18), 19774);
}

TEST(TickClock, RealClockIsTheTimeOfDayAndSleeps) {
    UseRealClock();
    std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    uint32_t expected = static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1193180ull / 65536);
    uint32_t ticks = ReadTicks();
    // Within a few seconds of the local time, either way round midnight.
    EXPECT_LT(std::min(ElapsedTicks(expected, ticks), ElapsedTicks(ticks, expected)), 100u);
    uint32_t before = ReadTicks();
    WaitTicks(1);
    EXPECT_GE(ElapsedTicks(before, ReadTicks()), 1u);
}

}  // namespace
