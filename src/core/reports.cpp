#include "core/reports.h"

namespace {

bool NoTerminal() { return false; }
void Nothing() {}
int NoDescriptor() { return -1; }
void NoConnection(std::string_view, std::string_view) {}
void NoShowing(bool) {}
void NoBlank(int, int, int, int) {}
void NoCursor(int, int) {}
void NoWrite(uint8_t) {}
void NoMessage(std::string_view) {}
void NoRetry(std::string_view, unsigned) {}
void NoBlockStatus(unsigned, unsigned) {}
void NoErrorCheck(ErrorCheck) {}
void NoTermType(TermType) {}
void NoTransferView(const TransferState&) {}
void NoFrameWait(const TransferState&, unsigned) {}

}  // namespace

const Reports kSilentReports{
    {NoTerminal, Nothing, Nothing, NoDescriptor, NoDescriptor},
    {NoConnection},
    {NoShowing, NoBlank, NoCursor, NoWrite},
    {NoTransferView, NoMessage, NoRetry, NoBlockStatus, NoErrorCheck, NoTermType, NoTransferView,
     NoFrameWait},
};

