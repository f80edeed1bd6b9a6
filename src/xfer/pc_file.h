// The PC file of the current transfer: opened and closed by the transfer,
// closed by the driver when a fatal error left it open.
#pragma once

// Opens transferState.pcStream for the current job; fileSize for an upload.
void OpenPcFile();
// Closes pcStream at the end of the frame loop; a receive-file whose last data
// can't be written (disk full) ends the run with the write error.
void FinishPcFile();
// Notes the operating system's reason for the last file failure and ends the run.
[[noreturn]] void FailPcFile(const char* message);
