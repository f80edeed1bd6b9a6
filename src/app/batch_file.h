// The batch file: one transfer a line, "direction PC-file MF-file options".
#pragma once

// Opens batchFile; "Unable to open BATCH file." when it can't be.
void OpenBatchFile();
// Fills the transfer job with the next transfer: the next batch line in batch mode,
// the command line's job once otherwise.  False when there are no more.
bool NextTransferJob();
// Closes the batch file and forgets the handed-out single job.
void CloseBatchFile();
