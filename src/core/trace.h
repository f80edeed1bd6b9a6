// Trace file: notes, labelled hexadecimal records of the line traffic, screen dumps.
// Every operation does nothing while no trace file is open.
//
// The trace is a log sink beside stderr that a fatal error reaches from any layer:
// it is opened for a run, which it tells when TRACELIMIT= is reached, and closed at
// the run's end.  Each thread writes the sink it was given (UseTraceSink): a run on
// several lines has one trace per line, each line's thread writing its own, and
// the main thread writes the first line's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/reports.h"
#include "core/tick_clock.h"

namespace tavro {

struct RunState;
struct Settings;

// One trace file and what the run has added to it.  Its operations are serialised,
// so that the main thread may note in the first line's trace while that line runs.
struct TraceFile;
struct TraceSink {
    std::unique_ptr<TraceFile> file;
    TraceSink();
    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;
};

// The calling thread's trace operations go to `sink` from now on; nullptr: the
// process's own, the first line's.  The sink must outlive the thread's use of it.
void UseTraceSink(TraceSink* sink);

// The trace file of line `line` (from 1) of TRACEFILE= `path`: the path itself for the
// first line; for the others the line's number before the extension ("T.TRC" gives
// "T.2.TRC"), or after the name when it has none ("T" gives "T.2").
std::string LineTracePath(const std::string& path, unsigned line);

// A TRACEFILE= that another run holds gives this run "<file>.<process id>"; a FIFO
// or device is written through poll(), its waits ending on a signal (console).
// Each record carries the time of day on the run's clock.
void OpenTrace(const Settings& settings, RunState& runState, const TickClock& clock,
               const ConsoleReport& console = kSilentReports.console);
// The same for one of `lines` lines: its own file (LineTracePath), and its share of
// TRACELIMIT=, the limit divided by the number of lines.
void OpenLineTrace(const Settings& settings, unsigned line, unsigned lines, RunState& runState,
                   const TickClock& clock, const ConsoleReport& console = kSilentReports.console);
void CloseTrace();
bool TraceIsOpen();
void TraceNote(std::string_view text);
void TraceRecord(uint16_t count, const uint8_t* bytes, const char* direction, const char* label);
// The 2000 cells of a screen between BEGIN and END lines that name it.
void TraceScreen(const char* label, std::string_view cells);
// Raw text written as it stands (the completion line).
void TraceText(std::string_view text);

}  // namespace tavro
