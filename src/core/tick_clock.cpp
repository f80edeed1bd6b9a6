#include "core/tick_clock.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace tavro {


namespace {

// The PC timer: 1193180 / 65536 ticks a second.
constexpr uint64_t kTimerHz = 1193180;
constexpr uint64_t kTimerDivisor = 65536;
constexpr uint64_t kNanosPerSecond = 1000000000;

// Whole ticks in a span of time.
uint64_t TicksIn(uint64_t seconds, uint64_t nanos) {
    return (seconds * kTimerHz + nanos * kTimerHz / kNanosPerSecond) / kTimerDivisor;
}

// The first moment (from the same origin) at which `ticks` whole ticks have passed.
timespec StartOfTick(uint64_t ticks) {
    uint64_t scaled = ticks * kTimerDivisor;
    uint64_t remainder = scaled % kTimerHz;
    return timespec{static_cast<time_t>(scaled / kTimerHz),
                    static_cast<long>((remainder * kNanosPerSecond + kTimerHz - 1) / kTimerHz)};
}

timespec Monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// The count runs from the local time of day at the first reading, on monotonic
// time from then on, so it keeps the day wrap without following clock changes.
struct RealOrigin {
    timespec monotonic;
    uint64_t ticksAtOrigin;   // since local midnight
};

const RealOrigin& Origin() {
    static const RealOrigin origin = [] {
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        RealOrigin o{Monotonic(), 0};
        tm local{};
        localtime_r(&wall.tv_sec, &local);
        uint64_t secondsToday = static_cast<uint64_t>(local.tm_hour) * 3600 +
                                static_cast<uint64_t>(local.tm_min) * 60 + static_cast<uint64_t>(local.tm_sec);
        o.ticksAtOrigin = TicksIn(secondsToday, static_cast<uint64_t>(wall.tv_nsec));
        return o;
    }();
    return origin;
}

uint64_t RealTicksSinceOrigin() {
    timespec now = Monotonic();
    const timespec& start = Origin().monotonic;
    int64_t nanos = (now.tv_sec - start.tv_sec) * static_cast<int64_t>(kNanosPerSecond) + (now.tv_nsec - start.tv_nsec);
    return TicksIn(static_cast<uint64_t>(nanos) / kNanosPerSecond, static_cast<uint64_t>(nanos) % kNanosPerSecond);
}

uint32_t RealReadTicks(void*) {
    return static_cast<uint32_t>((Origin().ticksAtOrigin + RealTicksSinceOrigin()) % kTicksPerDay);
}

// Sleeps until the count has moved on by `ticks`, to the tick boundary, so a wait
// of n ticks ends when the count has grown by n, as it does when polled.
void RealSleepTicks(void*, uint32_t ticks) {
    timespec offset = StartOfTick(RealTicksSinceOrigin() + ticks);
    const timespec& start = Origin().monotonic;
    timespec wake{start.tv_sec + offset.tv_sec, start.tv_nsec + offset.tv_nsec};
    if (wake.tv_nsec >= static_cast<long>(kNanosPerSecond)) {
        wake.tv_sec += 1;
        wake.tv_nsec -= static_cast<long>(kNanosPerSecond);
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}

std::time_t RealCalendarSeconds(void*) { return std::time(nullptr); }

uint64_t RealMicroseconds(void*) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

const TickClock kRealTickClock{nullptr, RealReadTicks, RealSleepTicks, RealCalendarSeconds, RealMicroseconds};

uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    uint32_t elapsed = now - start;
    if (now < start) elapsed += kTicksPerDay;
    return elapsed;
}

void WaitTicks(const TickClock& clock, uint16_t ticks) {
    if (ticks == 0) return;
    uint32_t start = ReadTicks(clock);
    for (;;) {
        uint32_t elapsed = ElapsedTicks(start, ReadTicks(clock));
        if (elapsed >= ticks || elapsed >= 65536) return;
        SleepTicks(clock, ticks - elapsed);
    }
}

// Hundredths since midnight = t x 65536 x 5 / 59659, in 32-bit steps.
ClockTime TicksToClock(uint32_t ticks) {
    uint32_t fifths = ticks * 5;
    uint32_t q = fifths / 59659;
    uint32_t r = fifths % 59659;
    uint32_t hundredths = q * 65536 + (r * 65536) / 59659;
    return ClockTime{static_cast<uint16_t>(hundredths / 360000), static_cast<uint16_t>((hundredths / 6000) % 60),
                     static_cast<uint16_t>((hundredths / 100) % 60), static_cast<uint16_t>(hundredths % 100)};
}

int TicksToMilliseconds(uint32_t ticks) {
    uint64_t millis = (uint64_t{ticks} * kTimerDivisor * 1000 + kTimerHz - 1) / kTimerHz;
    return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}

}  // namespace tavro
