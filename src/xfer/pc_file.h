// The PC file of the current transfer: opened and closed by the transfer,
// closed by the driver when a fatal error left it open.
//
// A download never writes over its target while it runs: it writes a new file
// beside it, which takes the target's place only once the host has said the
// transfer is complete.  A download that fails keeps what it received as
// "<target>.part" and leaves the target as it was.
#pragma once

#include "xfer/transfer.h"

// Opens the transfer's pcStream for the current job; fileSize for an upload.  A
// download's target that is a directory or can't be written is refused here,
// before the host is asked for anything.
void OpenPcFile(TransferState& transfer);
// Closes pcStream at the end of the frame loop; a receive-file whose last data
// can't be written (disk full) ends the run with the write error.
void FinishPcFile(TransferState& transfer);
// The download succeeded: the new file takes the target's place, and a
// "<target>.part" an earlier failure left goes.
void CommitPcFile(TransferState& transfer);
// The download failed: the data received so far stay as "<target>.part", whose
// name goes to the transfer's partialFile, the trace and stderr.  A download that
// received no byte leaves no .part (an older one stays as it was).  Does nothing
// for an upload or when nothing is left to keep.
void KeepPartialPcFile(TransferState& transfer);
// Notes the operating system's reason for the last file failure and ends the run.
[[noreturn]] void FailPcFile(const TransferState& transfer, const char* message);
