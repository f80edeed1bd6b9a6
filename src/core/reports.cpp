/*
 * Fills the four report tables with functions that do nothing, so that callers can report without
 * testing for a null entry; the queries answer false or -1, meaning no display and no descriptor.
 */
#include "core/reports.h"

namespace tavro {

namespace {

bool NoTerminal(void*) { return false; }
void Nothing(void*) {}
int NoDescriptor(void*) { return -1; }
void NoConnection(void*, std::string_view, std::string_view) {}
void NoShowing(void*, bool) {}
void NoBlank(void*, int, int, int, int) {}
void NoCursor(void*, int, int) {}
void NoWrite(void*, uint8_t) {}
void NoMessage(void*, std::string_view) {}
void NoRetry(void*, std::string_view, unsigned) {}
void NoBlockStatus(void*, unsigned, unsigned) {}
void NoErrorCheck(void*, ErrorCheck) {}
void NoTermType(void*, TermType) {}
void NoTransferView(void*, const TransferState&) {}
void NoFrameWait(void*, const TransferState&, unsigned) {}

}  // namespace

// Entries go in by position, so their order must follow the fields in reports.h. NoTransferView
// serves both ShowHeader and RefreshProgress, which share a signature.
const Reports kSilentReports{
    {nullptr, NoTerminal, Nothing, Nothing, NoDescriptor, NoDescriptor},
    {nullptr, NoConnection},
    {nullptr, NoShowing, NoBlank, NoCursor, NoWrite},
    {nullptr, NoTransferView, NoMessage, NoRetry, NoBlockStatus, NoErrorCheck, NoTermType, NoTransferView,
     NoFrameWait},
};

}  // namespace tavro
