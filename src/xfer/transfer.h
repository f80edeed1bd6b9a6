// One IND$FILE transfer, from the host command to the completion check.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/owned_file.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_mark.h"

struct Settings;
struct Terminal;

// A download's files while it runs.
struct ReceiveFiles {
    std::string target;   // the PC file, or the file its symbolic link names
    std::string fresh;    // the new file while it is written; empty when there is none
};

// Made for one job of the run and dropped after it: every job starts from these values.
// It names what the transfer works through, the run's terminal and what the run holds,
// and owns everything of its own: counters, sequence, the file and its decoder, the
// upload frame being typed.
struct TransferState {
    Terminal& terminal;
    const Settings& settings;
    RunState& runState;
    const TransferReport& report;
    const TransferJob job;

    FrameType frameType = FrameType::None;
    uint8_t sequence = 0;
    char sequenceChar = kFrameAlphabet[0];
    bool useCrc = false;
    uint32_t bytesDone = 0;
    uint16_t retries = 0;
    uint16_t frameRetries = 0;     // retries of the frame in hand, in a row
    uint32_t fileSize = 0;
    std::time_t startTime = 0;
    // Calendar seconds of the last progress shown, at least a second after the start;
    // the journal's elapsed time ends here.
    std::time_t progressTime = 0;
    bool progressShown = false;
    bool completionFound = false;
    // The data exchange finished: the host answered the upload's end-of-file frame
    // with its closing screen, or the download's end-of-file frame arrived.  Only
    // then may a completion message count.
    bool endOfFileDone = false;
    // The screen as the program last typed a key the host answers (screen_mark.h).
    ScreenMark seen;
    // A home cursor is noted afresh at each upload's first prompt, so the RIGHT presses
    // of one upload never precede the next transfer's command.
    bool cursorWasHome = false;
    // The stream's buffer comes first: the stream, destroyed first, may still write into it.
    char streamBuffer[5000];
    OwnedFile pcStream;
    std::string commandText;       // the host command of the transfer
    bool journalDue = false;       // the host command went out; the journal record is still to come
    std::string failure;           // what ended a failed transfer, for the journal's error line
    std::string partialFile;       // where a failed download's data were kept; empty when nowhere
    FileDecoder decoder;           // the shift set in force and the DELETE= count, from the start
    ReceiveFiles receive;
    // The upload frame being typed; a rejected frame is typed again from here.
    uint8_t frame[kFrameBufferSize];

    TransferState(Terminal& runTerminal, TransferJob transferJob);
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

    bool IsUpload() const { return job.direction == Direction::Upload; }
};

void PerformTransfer(TransferState& transfer);
// Seconds from the start of the data phase to the last progress shown, or 0 when
// none was (no data frame moved).
uint32_t TransferElapsedSeconds(const TransferState& transfer);
// Closes the transfer's pcStream if a fatal error left it open, and keeps what a download
// received as "<target>.part".
void ClosePcFile(TransferState& transfer);
