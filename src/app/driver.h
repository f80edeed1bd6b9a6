// The run sequence from start to exit code.
#pragma once

#include <optional>

#include "xfer/transfer.h"

struct FatalUnwind;

// The whole program: arguments in, the process exit code (low 8 bits) out.
int RunProgram(int argc, char** argv);

// The stages of a run, for RunProgram and for tests.
void StartUp();
// `transfer` holds the job in hand, made afresh for each job; after a fatal error
// it is the job the error ended.
void RunTransfers(std::optional<TransferState>& transfer);   // every transfer job, then ShowFinalResult
void ShowFinalResult();     // the SUCCESS or HOST ERROR box
int CommonEnd(std::optional<TransferState>& transfer);         // postamble, port and trace closed, then EndOfRun
int EndOfRun(std::optional<TransferState>& transfer);         // end signal, pause, screen cleared; the exit code
// After a FatalError has unwound: the interrupted transfer's partial data and
// journal record, CANCEL when a transfer was under way, then the common end,
// however often the closing steps themselves fail.
int EndAfterFatalError(std::optional<TransferState>& transfer);
// Where a FatalError is caught: the mirror off and the ERROR box with its message.
void ShowErrorBox(const FatalUnwind& unwind);
// A fresh run: RunState, the transfer job, the command line and the batch file.
void ResetRun();
