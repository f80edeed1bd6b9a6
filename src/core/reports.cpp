#include "core/reports.h"

namespace {

bool NoTerminal() { return false; }
void Nothing() {}
int NoDescriptor() { return -1; }
void NoConnection(std::string_view, std::string_view) {}
void NoBlank(int, int, int, int) {}
void NoCursor(int, int) {}
void NoWrite(uint8_t) {}
void NoMessage(std::string_view) {}
void NoRetries(unsigned) {}
void NoBlockStatus(unsigned, unsigned) {}
void NoErrorCheck(uint8_t) {}
void NoTransferView(const TransferState&) {}

}  // namespace

ConsoleReport consoleReport{NoTerminal, Nothing, Nothing, NoDescriptor, NoDescriptor};
PortReport portReport{NoConnection};
MirrorReport mirrorReport{NoBlank, NoCursor, NoWrite};
TransferReport transferReport{NoTransferView, NoMessage, NoRetries, NoBlockStatus, NoErrorCheck, NoTransferView};

