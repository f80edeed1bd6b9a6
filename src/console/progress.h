// Progress bars and transfer statistics.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "xfer/transfer.h"

struct ProgressState {
    // Calendar seconds of the last RefreshProgress; the journal's elapsed time ends here.
    std::time_t lastRefreshTime = 0;
    // RefreshProgress has run since the current transfer's header was shown.
    bool refreshedThisTransfer = false;
};

extern ProgressState progressState;

void ResetProgress();

// A bar of width cells: full blocks (219), one half block (221) for an odd
// half, middle dots (250) for the rest.  MakeBar keeps 16-bit arithmetic
// (exact while 2 x width x value < 65536); MakeLongBar is exact for any size.
std::string MakeBar(uint16_t width, uint16_t value, uint16_t maximum);
std::string MakeLongBar(uint16_t width, uint64_t value, uint64_t maximum);

// Recomputes and draws elapsed time, bytes, average CPS, and for an upload the
// progress bar and the time left.
void RefreshProgress(const TransferState& transfer);
// ShowTransferHeader: a new transfer begins, nothing refreshed for it yet.
void NoteTransferStart();
// Seconds from the start of the data phase to the last refresh, or 0 when the
// current transfer never refreshed (no data frame moved).
uint32_t TransferElapsedSeconds(const TransferState& transfer);
