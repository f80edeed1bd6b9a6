// Host screen waits, paced typing and the key sequences around the host command.
#pragma once
#include <cstdint>
#include "core/settings.h"
#include "xfer/transfer.h"

namespace tavro {

struct Port;
struct Terminal;

void WaitForFrame(TransferState& transfer, bool showBlockProgress);
// Types the text paced by the echo and presses ENTER; the screen as the ENTER goes
// out is the one the host's answer must differ from (MarkScreenSeen).
void TypeText(TransferState& transfer, const uint8_t* text, uint16_t length, bool showBlockProgress);
void MarkScreenStale(Terminal& terminal, int column);
void SendKeyWhole(Port& port, const KeySequence& key, const char* label);
void SendPreamble(Port& port, const Settings& settings);
void SendMidamble(Port& port, const Settings& settings);
void IssueTransferCommand(TransferState& transfer);
void SendPostamble(Port& port, const Settings& settings);

}  // namespace tavro
