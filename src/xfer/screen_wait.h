// Host screen waits, paced typing and the key sequences around the host command.
#pragma once
#include <cstdint>
#include "core/settings.h"
#include "xfer/transfer.h"

void WaitForFrame(TransferState& transfer, bool showBlockProgress);
void TypeText(const TransferState& transfer, const uint8_t* text, uint16_t length, bool showBlockProgress);
void MarkScreenStale(int column);
void SendKeyWhole(const KeySequence& key, const char* label);
void SendPreamble();
void SendMidamble();
void IssueTransferCommand(TransferState& transfer);
void SendPostamble();
