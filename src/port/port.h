// The port of a run: the link held open, the driver table that every byte passes
// through, and what the port reads and reports through, the run's clock among them.  The driver makes it for
// the run; every layer above reaches the link through it.
#pragma once
#include <span>

#include "port/line_entries.h"
#include "core/tick_clock.h"
#include "port/port_driver.h"
#include "port/port_link.h"

namespace tavro {

struct Settings;
struct RunState;
struct Reports;

struct Port {
    const Settings& settings;
    RunState& runState;
    const Reports& reports;
    TickClock clock;   // the run's, which every wait counts on
    PortDriver driver = LocalPortDriver;
    PortLink link;
    LineOpening opening;   // what the last OpenPort or OpenLine learned

    Port(const Settings& runSettings, RunState& run, const Reports& runReports, const TickClock& runClock)
        : settings(runSettings), runState(run), reports(runReports), clock(runClock) {}
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
};

// The driver table's operations on the port that holds it.  OpenPort opens the
// line of a run of one line: the first of DEVICE='s entries that opens, or the run
// ends with the message of today's single line.
inline void OpenPort(Port& port) { port.driver.OpenPort(port); }
// Opens one line of a run of several: the first of `entries` that opens.  True when
// one did; port.opening says which, and why each entry tried before it failed (or
// every entry, when none opened), without ending the run.  A device or server that
// opens but refuses a setting the parameter file asks for (BAUD=, BITS=, COM-PORT)
// still ends the run, as it would on every line.
inline bool OpenLine(Port& port, std::span<const LineEntry> entries) { return port.driver.OpenLine(port, entries); }
inline void ClosePort(Port& port) { port.driver.ClosePort(port); }
inline void SendBytes(Port& port, uint16_t count, const uint8_t* bytes, const char* label) {
    port.driver.SendBytes(port, count, bytes, label);
}
inline bool WaitForBytes(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return port.driver.WaitForBytes(port, buffer, count, seconds);
}
inline bool WaitForBytesTicks(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks) {
    return port.driver.WaitForBytesTicks(port, buffer, count, ticks);
}

// The run is ending: from now on the sends (CANCEL, POSTAMBLE) wait for a link that
// takes nothing only within one bound of a few seconds in all, and an ending signal
// during them drops what is left at once.  A line that drains again takes what is
// left as before, with the keys' own gaps.
void StartClosingSends(Port& port);
// The closing bound has passed or a signal cut it: nothing more is sent or waited for.
bool ClosingSendsOver(const Port& port);

// The most bytes a wait lets gather.  A terminal's VMIN counts up to 255, but
// Linux reads a terminal 64 bytes at a time and goes on past the first 64 only
// while VMIN is no more than that: above it, every read() returns at most 64
// bytes, however many the line holds, and a read that took 64 of 1000 would pass
// for one that emptied the line.
constexpr uint16_t kMostGathered = 64;

// Lets the next wait gather: its poll() wakes once `bytes` have arrived, or at
// `untilMicros` (Microseconds(port.clock)) with what there is then, whichever
// comes first; after that moment the wait goes on for its own count and time
// limit, waking on the first byte.  A slow line brings a few characters at a time,
// and a caller that knows more are coming (the rest of a painted frame) spares a
// poll() and a read() for each few.  The hint
// holds for the next wait that reads only; a link read a byte at a time ignores it.  A wait
// that gathered and got bytes leaves the wait after it `graceMicros` with the
// same wake count: its read may have cut an escape sequence, whose rest comes
// with more, and waiting for it costs no change of the count.
inline void GatherBeforeNextWait(Port& port, uint16_t bytes, uint64_t untilMicros, uint64_t graceMicros = 0) {
    port.link.gatherBytes = bytes;
    port.link.gatherUntil = untilMicros;
    port.link.gatherGrace = graceMicros;
}

// Lets the next wait that reads leave the line unwatched until `untilMicros`
// (Microseconds(port.clock)): it hears only the keyboard and the signals then,
// reads what came meanwhile, and goes on as usual for its count and time limit.
// A terminal line wakes a program waiting on it for every piece that arrives,
// whatever its wake count, and a slow line brings a character or two a piece:
// a caller that knows nothing it waits for can be complete before a moment (the
// echo of typed text at the line's pace, the rest of a painted frame) spares
// those wake-ups.  The hint holds for the next wait that reads only.
inline void LullBeforeNextWait(Port& port, uint64_t untilMicros) { port.link.lullUntil = untilMicros; }

}  // namespace tavro
