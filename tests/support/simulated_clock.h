// Simulated time for tests: moves only when someone sleeps or advances it.  Its
// calendar starts at a fixed moment so that tests see the same dates every run,
// or stands at a moment the test holds.  Whoever makes one owns it; the code
// under test reaches it as the context of its table, the run's clock.  Header
// only, so that the fuzz targets, built from the program's sources alone, share it.
#pragma once
#include <cstdint>
#include <ctime>

#include "core/tick_clock.h"

using namespace tavro;

struct SimulatedClock {
    uint32_t ticks = 0;     // since midnight
    uint64_t elapsed = 0;   // since the clock was set, for the calendar
    const std::time_t* fixedCalendar = nullptr;   // the calendar a test holds, if any
    TickClock table;        // what the code under test reads, this clock its context

    explicit SimulatedClock(uint32_t startTicks = 0);
    SimulatedClock(const SimulatedClock&) = delete;
    SimulatedClock& operator=(const SimulatedClock&) = delete;
};

// Back to `startTicks` since midnight, nothing elapsed, the calendar of its own.
inline void ResetSimulatedClock(SimulatedClock& clock, uint32_t startTicks = 0) {
    clock.ticks = startTicks % kTicksPerDay;
    clock.elapsed = 0;
    clock.fixedCalendar = nullptr;
}

inline void AdvanceSimulatedClock(SimulatedClock& clock, uint32_t ticks) {
    clock.ticks = static_cast<uint32_t>((uint64_t{clock.ticks} + ticks) % kTicksPerDay);
    clock.elapsed += ticks;
}

namespace simulated_clock {

// The PC timer: 1193180 / 65536 ticks a second.
constexpr uint64_t kTimerHz = 1193180;
constexpr uint64_t kTimerDivisor = 65536;
constexpr std::time_t kCalendarStart = 1767225600;   // 2026-01-01 00:00:00 UTC

inline SimulatedClock& ClockOf(void* context) { return *static_cast<SimulatedClock*>(context); }

inline uint32_t ReadTicks(void* context) { return ClockOf(context).ticks; }
inline void SleepTicks(void* context, uint32_t ticks) { AdvanceSimulatedClock(ClockOf(context), ticks); }
inline uint64_t Microseconds(void* context) { return ClockOf(context).elapsed * 1000000u * kTimerDivisor / kTimerHz; }
inline std::time_t CalendarSeconds(void* context) {
    const SimulatedClock& clock = ClockOf(context);
    if (clock.fixedCalendar != nullptr) return *clock.fixedCalendar;
    return kCalendarStart + static_cast<std::time_t>(clock.elapsed * kTimerDivisor / kTimerHz);
}

}  // namespace simulated_clock

inline SimulatedClock::SimulatedClock(uint32_t startTicks)
    : ticks(startTicks % kTicksPerDay),
      table{this, simulated_clock::ReadTicks, simulated_clock::SleepTicks, simulated_clock::CalendarSeconds,
            simulated_clock::Microseconds} {}
