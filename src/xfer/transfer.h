// One IND$FILE transfer, from the host command to the completion check.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

struct TransferState {
    char frameType;
    uint8_t sequence;
    char sequenceChar;
    bool useCrc;
    uint32_t bytesDone;
    uint16_t retries;
    uint32_t fileSize;
    std::time_t startTime;
    bool completionFound;
    bool cursorWasHome;
    std::FILE* pcStream;
};

extern TransferState transferState;

void ResetTransferState();
void PerformTransfer();
// Closes pcStream if a fatal error left it open.
void ClosePcFile();
