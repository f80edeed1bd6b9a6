// Journal: one record per transfer appended to LOGFILE=.
#pragma once

#include <cstdint>

// elapsedSeconds: from the start of the data phase to the last progress refresh.
void WriteJournalRecord(uint32_t elapsedSeconds);
