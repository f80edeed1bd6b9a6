// The run sequence from start to exit code.
#pragma once

#include <cstdint>
#include <optional>

#include "xfer/transfer.h"

#include "app/result_box.h"
#include "core/reports.h"

namespace tavro {

struct Console;
struct FatalUnwind;
struct Port;
struct Run;
struct RunState;
struct Terminal;

// The whole program: arguments in, the process exit code (low 8 bits) out.
int RunProgram(int argc, char** argv);

// The stages of a run, for RunProgram and for tests.
void StartUp(Console& console);
// `transfer` holds the job in hand, made afresh for each job; after a fatal error
// it is the job the error ended.
void RunTransfers(Run& run, std::optional<TransferState>& transfer);   // every transfer job, then ShowFinalResult
void ShowFinalResult(Run& run);   // the SUCCESS or HOST ERROR box
// That box, not yet shown; a single transfer's host message is read off `terminal`,
// the one its job ran on.
ResultBox FinalResultBox(Run& run, const Terminal& terminal);
// Opens the trace of line `line` of `lines` (the first: TRACEFILE= itself) and writes
// the run's header into it: the command line's settings and the parameter file's lines.
void WriteTraceHeader(Run& run, unsigned line, unsigned lines, RunState& runState, const ConsoleReport& console);
int CommonEnd(Run& run, std::optional<TransferState>& transfer);   // postamble, port and trace closed, then EndOfRun
int EndOfRun(Run& run, std::optional<TransferState>& transfer);    // end signal, pause, screen cleared; the exit code
// The exit code the run ends with: RETURNCODES='s success or error code, or its third
// value for a batch that came to its end with some jobs done and some failed.
int RunExitCode(const Run& run);
// The final box stays `seconds` where the status display shows it, and a key ends
// the wait (read and dropped); without the display there is nothing to wait for.
void PauseOnTheFinalBox(const Run& run, uint16_t seconds, bool displayShown);
// After a FatalError has unwound: the interrupted transfer's partial data and
// journal record, CANCEL when a transfer was under way, then the common end,
// however often the closing steps themselves fail.
int EndAfterFatalError(Run& run, std::optional<TransferState>& transfer);
// Where a FatalError is caught: the run marked failed, the mirror off and the ERROR
// box with its message.
void ShowErrorBox(Run& run, const FatalUnwind& unwind);

}  // namespace tavro
