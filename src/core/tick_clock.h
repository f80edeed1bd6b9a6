// Tick clock: 18.2 ticks a second, counted since local midnight, with the day wrap.
#pragma once
#include <cstdint>
#include <ctime>

namespace tavro {

constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kTicksPerSecond = 18;   // what time limits in seconds count

// The clock is a table, held by the run and handed down with the port, so that
// tests run on simulated time of their own.  The real clock keeps no state of its
// own in its context (null).
struct TickClock {
    void* context;
    uint32_t (*ReadTicks)(void* context);               // ticks since local midnight
    void (*SleepTicks)(void* context, uint32_t ticks);  // give the time away; never spin
    std::time_t (*CalendarSeconds)(void* context);      // calendar time for statistics and the journal
    uint64_t (*Microseconds)(void* context);            // a finer monotonic count, for measuring the line's pace
};

// CLOCK_MONOTONIC from the local time of day at the process's first reading.
extern const TickClock kRealTickClock;

inline uint32_t ReadTicks(const TickClock& clock) { return clock.ReadTicks(clock.context); }
inline void SleepTicks(const TickClock& clock, uint32_t ticks) { clock.SleepTicks(clock.context, ticks); }
inline std::time_t CalendarSeconds(const TickClock& clock) { return clock.CalendarSeconds(clock.context); }
inline uint64_t Microseconds(const TickClock& clock) { return clock.Microseconds(clock.context); }

struct ClockTime {
    uint16_t hours, minutes, seconds, hundredths;
};

uint32_t ElapsedTicks(uint32_t start, uint32_t now);
void WaitTicks(const TickClock& clock, uint16_t ticks);
ClockTime TicksToClock(uint32_t ticks);

// Milliseconds until `ticks` ticks have passed; what poll() waits for.
int TicksToMilliseconds(uint32_t ticks);

}  // namespace tavro
