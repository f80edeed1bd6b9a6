// Tick clock: 18.2 ticks a second, counted since local midnight, with the day wrap.
#pragma once
#include <cstdint>
#include <ctime>

constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kTicksPerSecond = 18;   // what time limits in seconds count

// The clock is a table so that tests can run on simulated time.
struct TickClock {
    uint32_t (*ReadTicks)();              // ticks since local midnight
    void (*SleepTicks)(uint32_t ticks);   // give the time away; never spin
    std::time_t (*CalendarSeconds)();     // calendar time for statistics and the journal
    uint64_t (*Microseconds)();           // a finer monotonic count, for measuring the line's pace
};

extern TickClock tickClock;
extern const TickClock realTickClock;

struct ClockTime {
    uint16_t hours, minutes, seconds, hundredths;
};

uint32_t ReadTicks();
uint32_t ElapsedTicks(uint32_t start, uint32_t now);
void WaitTicks(uint16_t ticks);
ClockTime TicksToClock(uint32_t ticks);

// Milliseconds until `ticks` ticks have passed; what poll() waits for.
int TicksToMilliseconds(uint32_t ticks);

// Simulated clock for tests: time moves only when someone sleeps or advances it.
void UseSimulatedClock(uint32_t startTicks = 0);
void AdvanceSimulatedClock(uint32_t ticks);
void UseRealClock();
