// What one job does on a line, the same for a run on one line and for each line of a
// run on several: the transfer, a failure that ends only the job, the journal record
// and the summary line.
#pragma once
#include <mutex>
#include <string>

#include "core/run_state.h"

namespace tavro {

struct Console;
struct Port;
struct Terminal;
struct TransferState;

// The console is drawn by one thread at a time: the jobs' own console calls (a
// summary line, on the console given) are made holding this lock, which a run on
// one line holds alone.
using ConsoleLock = std::recursive_mutex;

// The X-clock watch of the emulator starts afresh with each job.
void ForgetXclockWatch(Terminal& terminal);

// Runs one job; false when it failed in a way that ends only itself (ONERROR=CONTINUE),
// after its message, CANCEL=, journal record and .part.  Any other failure unwinds.
bool RunJob(TransferState& transfer, const Console& console, ConsoleLock& consoleLock);

// The journal record and the summary line of a transfer whose host command went out.
void RecordTransfer(TransferState& transfer, const Console& console, ConsoleLock& consoleLock);

// The transfer a fatal error ended: a download keeps what it received, and the
// journal gets the transfer's record, with the message that ended it, once its
// host command had gone out.
void EndInterruptedTransfer(TransferState& transfer, const Console& console, ConsoleLock& consoleLock);

// CANCEL=, a byte at a time, when a transfer is under way on the port: `runState`
// is the port's line's.
void SendCancel(Port& port, const Settings& settings, const RunState& runState);
// POSTAMBLE= and the port closed, when the port is open.
void ClosePortAfterPostamble(Port& port, const Settings& settings, const RunState& runState);

}  // namespace tavro
