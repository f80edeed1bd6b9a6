// The steps of one transfer, for the transfer's own files and its tests.
#pragma once
#include <string_view>

#include "xfer/transfer.h"

namespace tavro {

void BuildTransferCommand(TransferState& transfer);
bool WaitInitialScreen(TransferState& transfer);
bool SenseUploadChecking(TransferState& transfer);
bool SenseDownloadChecking(TransferState& transfer);
void FinishTransfer(TransferState& transfer);
// True when s occurs as a whole word in the first n characters of t (all of t when
// n is 0): no letter or digit stands right before or after it.  Letters are compared
// without regard to case.
bool FindWordNoCase(std::string_view s, std::string_view t, size_t n);
// The first word of the row that takes a completion message back (NOT, ERROR, and
// words beginning UN-, FAIL or ABEND), or empty when there is none.
std::string_view NegatingWord(std::string_view row);

// Retry message and counter of a frame sent or asked for again.
void ShowRetryCount(const TransferState& transfer);
// Counts and shows one more retry of the frame in hand; a frame that has had
// MAXRETRIES= retries in a row already ends the run instead.
void RetryFrame(TransferState& transfer);

// Notes the time of the progress a frame made and shows it.
void ReportProgress(TransferState& transfer);

// The frame loops.
void UploadFile(TransferState& transfer);
void DownloadFile(TransferState& transfer);

}  // namespace tavro
