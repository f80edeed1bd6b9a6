// Journal: one record per transfer appended to LOGFILE=.
#pragma once

#include <cstdint>

#include "xfer/transfer.h"

// elapsedSeconds: from the start of the data phase to the last progress refresh.
void WriteJournalRecord(const TransferState& transfer, uint32_t elapsedSeconds);
