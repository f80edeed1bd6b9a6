// Placeholder definitions until the transfer lands.
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"

// Every function here returns at once with no effect: no key is sent and transferState keeps what
// it held.
TransferState transferState;

void ResetTransferState() {}
void PerformTransfer() {}
void ClosePcFile() {}
// Returns without waiting, so a return does not mean a frame arrived.
void WaitForFrame(bool) {}
void TypeText(const uint8_t*, uint16_t, bool) {}
void MarkScreenStale(int) {}
void SendKeyBytewise(const KeySequence&, const char*) {}
void SendKeyWhole(const KeySequence&, const char*) {}
void SendPreamble() {}
void SendMidamble() {}
void IssueTransferCommand() {}
void SendPostamble() {}
