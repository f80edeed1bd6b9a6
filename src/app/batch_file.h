// The batch file: one transfer a line, "direction PC-file MF-file options"; a PC
// file name with blanks in double quotes.
#pragma once
#include "core/dos_text.h"
#include "core/run_state.h"

namespace tavro {

struct Run;

struct BatchReader {
    DosTextFile file;
    bool singleJobTaken = false;
};

// Opens the command line's batch file; "Unable to open BATCH file." when it can't be.
void OpenBatchFile(Run& run);
// Fills `job` with the next transfer: the next batch line in batch mode, the command
// line's job once otherwise.  False when there are no more.
// The job's line is kept as runState.jobLine, for RERUN=.
bool NextTransferJob(Run& run, TransferJob& job);
// A job as a batch line reads it: "PUT pc-file mf-file options", the PC name in
// double quotes when it holds a blank.
std::string BatchLineOf(const TransferJob& job);

}  // namespace tavro
