// The PC file of the current transfer: opened and closed by the transfer,
// closed by the driver when a fatal error left it open.
//
// A download never writes over its target while it runs: it writes a new file
// beside it, which takes the target's place only once the host has said the
// transfer is complete.  A download that fails keeps what it received as
// "<target>.part" and leaves the target as it was.
#pragma once

#include <string>

#include "xfer/transfer.h"

namespace tavro {

// Opens the transfer's pcStream for the current job; fileSize for an upload.  A
// download's target that is a directory or can't be written is refused here,
// before the host is asked for anything.
void OpenPcFile(TransferState& transfer);
// A regular send-file must be, when its end-of-file frame is due (atEnd), what it
// was when it was opened: the same size and modification time, and every byte of
// it read.  Before that, a file read past its first size has grown.  Otherwise the
// run ends with "The PC file changed while it was sent.", before the end-of-file
// frame, so that the host is told to cancel and keeps no mixed file.  A FIFO or
// device has nothing to compare.
void CheckSendFileUnchanged(const TransferState& transfer, bool atEnd);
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
// The same for a failure that belongs to another path (the directory a file is made in).
[[noreturn]] void FailPcFileAt(const TransferState& transfer, const std::string& path, const char* message);

}  // namespace tavro
