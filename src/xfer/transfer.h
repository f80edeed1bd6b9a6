// One IND$FILE transfer, from the host command to the completion check.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/owned_file.h"

#include "xfer/frame_codec.h"

struct TransferState {
    FrameType frameType;
    uint8_t sequence;
    char sequenceChar;
    bool useCrc;
    uint32_t bytesDone;
    uint16_t retries;
    uint16_t frameRetries;     // retries of the frame in hand, in a row
    uint32_t fileSize;
    std::time_t startTime;
    bool completionFound;
    bool cursorWasHome;
    OwnedFile pcStream;
    std::string commandText;   // the host command of the current transfer
    bool journalDue;           // the host command went out; the journal record is still to come
    std::string failure;       // what ended a failed transfer, for the journal's error line
    std::string partialFile;   // where a failed download's data were kept; empty when nowhere
};

extern TransferState transferState;

void ResetTransferState();
void PerformTransfer();
// Closes pcStream if a fatal error left it open, and keeps what a download
// received as "<target>.part".
void ClosePcFile();
