// What a batch leaves when not every job went through: which fatal errors end only
// the job in hand under ONERROR=CONTINUE, and the RERUN= file of the jobs to try again.
#pragma once
#include "core/run_state.h"

namespace tavro {

struct Port;
struct Run;
struct TransferState;

// A job's own failure (a time-out, too many retries, an unexpected screen, its PC
// file) ends only that job under ONERROR=CONTINUE in a batch.  A failure of the line
// (link lost, the port, a converter that holds the line with XOFF past the send
// bound), the user's ESC and every other error still end the run.
// The transfer's terminal holds the port of the line the job ran on.
bool FailureEndsOnlyTheJob(const TransferState& transfer, const FatalUnwind& unwind);
// The line itself failed: the link was lost, or flow control held a send back past
// its bound.  On several lines such a failure ends that line, not the run.
bool LineFailed(const Port& port);

// Counts the job in hand as ended, and keeps its line for RERUN= when it failed.
void CountJobOutcome(RunState& runState, bool succeeded);

// Writes RERUN=, when one was given: the lines of the jobs that failed, then those
// of the jobs that never ran, as a batch file the next run can take.  Written under
// a new name and renamed, so that it may be the batch file this run reads.  A run
// in which every job succeeded leaves an empty file.
void WriteRerunFile(Run& run);

}  // namespace tavro
