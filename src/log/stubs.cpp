// Placeholder definitions until the journal and trace land.
#include "log/journal.h"
#include "log/trace.h"

void OpenTrace() {}
void CloseTrace() {}
bool TraceIsOpen() { return false; }
void TraceNote(std::string_view) {}
void TraceRecord(uint16_t, const uint8_t*, const char*, const char*) {}
void TraceScreen(const char*) {}
void TraceText(std::string_view) {}
void WriteJournalRecord() {}
