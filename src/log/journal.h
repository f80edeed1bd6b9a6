// Journal: one record per transfer appended to LOGFILE=.
#pragma once

void WriteJournalRecord();
