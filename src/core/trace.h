// Trace file: notes, labelled hexadecimal records of the line traffic, screen dumps.
// Every operation does nothing while no trace file is open.
//
// The trace is the process's one log sink, as stderr is: it is opened for a run,
// which it tells when TRACELIMIT= is reached, and closed at the run's end.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/reports.h"
#include "core/tick_clock.h"

struct RunState;
struct Settings;

// A TRACEFILE= that another run holds gives this run "<file>.<process id>"; a FIFO
// or device is written through poll(), its waits ending on a signal (console).
// Each record carries the time of day on the run's clock.
void OpenTrace(const Settings& settings, RunState& runState, const TickClock& clock,
               const ConsoleReport& console = kSilentReports.console);
void CloseTrace();
bool TraceIsOpen();
void TraceNote(std::string_view text);
void TraceRecord(uint16_t count, const uint8_t* bytes, const char* direction, const char* label);
// The 2000 cells of a screen between BEGIN and END lines that name it.
void TraceScreen(const char* label, std::string_view cells);
// Raw text written as it stands (the completion line).
void TraceText(std::string_view text);
