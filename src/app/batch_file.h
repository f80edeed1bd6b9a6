// The batch file: one transfer a line, "direction PC-file MF-file options".
#pragma once
#include "core/dos_text.h"
#include "core/run_state.h"

struct Run;

struct BatchReader {
    DosTextFile file;
    bool singleJobTaken = false;
};

// Opens the command line's batch file; "Unable to open BATCH file." when it can't be.
void OpenBatchFile(Run& run);
// Fills `job` with the next transfer: the next batch line in batch mode, the command
// line's job once otherwise.  False when there are no more.
bool NextTransferJob(Run& run, TransferJob& job);
