// One IND$FILE transfer, from the host command to the completion check.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/owned_file.h"

#include "xfer/frame_codec.h"

// Made for one job of the run and dropped after it: every job starts from these values.
struct TransferState {
    FrameType frameType = FrameType::None;
    uint8_t sequence = 0;
    char sequenceChar = kFrameAlphabet[0];
    bool useCrc = false;
    uint32_t bytesDone = 0;
    uint16_t retries = 0;
    uint16_t frameRetries = 0;     // retries of the frame in hand, in a row
    uint32_t fileSize = 0;
    std::time_t startTime = 0;
    bool completionFound = false;
    // A home cursor is noted afresh at each upload's first prompt, so the RIGHT presses
    // of one upload never precede the next transfer's command.
    bool cursorWasHome = false;
    OwnedFile pcStream;
    std::string commandText;       // the host command of the transfer
    bool journalDue = false;       // the host command went out; the journal record is still to come
    std::string failure;           // what ended a failed transfer, for the journal's error line
    std::string partialFile;       // where a failed download's data were kept; empty when nowhere
};

void PerformTransfer(TransferState& transfer);
// Closes the transfer's pcStream if a fatal error left it open, and keeps what a download
// received as "<target>.part".
void ClosePcFile(TransferState& transfer);
