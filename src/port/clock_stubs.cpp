// Placeholder definitions until the tick clock lands.
#include "port/tick_clock.h"

static uint32_t simTicks;
const TickClock realTickClock{[] { return simTicks; }, [](uint32_t t) { simTicks += t; },
                              [] { return std::time(nullptr); }};
TickClock tickClock = realTickClock;

uint32_t ReadTicks() { return tickClock.ReadTicks(); }
// A now below start is taken as one passing of midnight, where the count begins again, so a day's
// ticks are added: from kTicksPerDay - 5 to 3 makes 8. A span of a whole day or longer cannot be
// told from a shorter one.
uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    return now >= start ? now - start : now + kTicksPerDay - start;
}
void WaitTicks(uint16_t ticks) { if (ticks) tickClock.SleepTicks(ticks); }
ClockTime TicksToClock(uint32_t) { return {}; }
void Tone(uint16_t) {}
int TicksToMilliseconds(uint32_t ticks) { return static_cast<int>(ticks * 55); }
void UseSimulatedClock(uint32_t startTicks) { simTicks = startTicks; }
void AdvanceSimulatedClock(uint32_t ticks) { simTicks += ticks; }
void UseRealClock() {}
