// Journal: one record per transfer appended to LOGFILE=.
#pragma once

#include <cstdint>
#include <string>

#include "xfer/transfer.h"

namespace tavro {

// The record's two or three lines, as they are appended.
std::string JournalRecord(const TransferState& transfer, uint32_t elapsedSeconds);
// elapsedSeconds: from the start of the data phase to the last progress refresh.
void WriteJournalRecord(const TransferState& transfer, uint32_t elapsedSeconds);

}  // namespace tavro
