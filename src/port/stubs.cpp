// Placeholder definitions until the port drivers and the clock land.
#include "port/port_driver.h"
#include "port/tick_clock.h"

static void NoOpen() {}
static void NoSend(uint16_t, const uint8_t*, const char*) {}
static bool NoWait(uint16_t, uint16_t) { return false; }

const PortDriver LocalPortDriver{NoOpen, NoOpen, NoSend, NoWait};
const PortDriver Int14PortDriver{NoOpen, NoOpen, NoSend, NoWait};
const PortDriver NasiPortDriver{NoOpen, NoOpen, NoSend, NoWait};
PortDriver portDriver = LocalPortDriver;

static uint32_t simTicks;
const TickClock realTickClock{[] { return simTicks; }, [](uint32_t t) { simTicks += t; },
                              [] { return std::time(nullptr); }};
TickClock tickClock = realTickClock;

uint32_t ReadTicks() { return tickClock.ReadTicks(); }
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
