/*
 * Checks a clock whose ticks come 1193180 / 65536 times a second, about 18.2, and count from
 * midnight. Some tests call the conversions directly. The others read and wait through a clock
 * table: a simulated one, where results are exact, and the real one, where they can only be
 * bounded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/tick_clock.h"
#include "support/simulated_clock.h"

using namespace tavro;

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

TEST(SimulatedTime, AWaitAcrossMidnightEndsAfterItsTicks) {
    SimulatedClock clock(kTicksPerDay - 3);
    // Ten ticks from three before midnight leave 7, since the count starts again at 0; a wait of 0
    // must leave the clock where it is.
    WaitTicks(clock.table, 10);
    EXPECT_EQ(ReadTicks(clock.table), 7u);
    WaitTicks(clock.table, 0);
    EXPECT_EQ(ReadTicks(clock.table), 7u);
}

TEST(SimulatedTime, CalendarFollowsSimulatedTime) {
    SimulatedClock clock;
    std::time_t start = CalendarSeconds(clock.table);
    // 182 ticks are 9.996 seconds and the calendar drops the fraction, so it shows 9; tick 183
    // takes it to 10.05.
    AdvanceSimulatedClock(clock, 182);   // ten seconds of timer ticks
    EXPECT_EQ(CalendarSeconds(clock.table) - start, 9);
    AdvanceSimulatedClock(clock, 1);
    EXPECT_EQ(CalendarSeconds(clock.table) - start, 10);
    EXPECT_EQ(ReadTicks(clock.table), 183u);
}

TEST(TickClock, MillisecondsCoverTheTicks) {
    EXPECT_EQ(TicksToMilliseconds(0), 0);
    EXPECT_EQ(TicksToMilliseconds(1), 55);
    EXPECT_EQ(TicksToMilliseconds(18), 989);
    // 360 ticks last 19773.2 ms, so the result is rounded up, not to the nearest.
    EXPECT_EQ(TicksToMilliseconds(20 * 18), 19774);
}

TEST(TickClock, RealClockIsTheTimeOfDayAndSleeps) {
    const TickClock& clock = kRealTickClock;
    std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The ull factor makes the product 64 bits wide; late in the day it passes 32 bits.
    uint32_t expected = static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1193180ull / 65536);
    uint32_t ticks = ReadTicks(clock);
    // Within a few seconds of the local time, either way round midnight.
    EXPECT_LT(std::min(ElapsedTicks(expected, ticks), ElapsedTicks(ticks, expected)), 100u);
    uint32_t before = ReadTicks(clock);
    WaitTicks(clock, 1);
    EXPECT_GE(ElapsedTicks(before, ReadTicks(clock)), 1u);
}

}  // namespace
