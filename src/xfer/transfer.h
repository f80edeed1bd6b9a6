// One IND$FILE transfer, from the host command to the completion check.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/owned_file.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/tick_clock.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_mark.h"

namespace tavro {

struct Settings;
struct Terminal;

// A descriptor closed by its owner.
struct OwnedDescriptor {
    int fd = -1;
    OwnedDescriptor() = default;
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() { reset(); }
    void reset(int next = -1);
};

// A download's files while it runs.
struct ReceiveFiles {
    std::string target;        // the PC file, or the file its symbolic link names
    OwnedDescriptor unnamed;   // the new file while it has no name (O_TMPFILE)
    std::string fresh;         // the new file's temporary name where it must have one
    OwnedDescriptor lock;      // the target, flocked while this run writes it
    bool targetExisted = false;   // else it has nothing to lock, and is made only where nothing is
};

inline bool HasNewFile(const ReceiveFiles& receive) { return receive.unnamed.fd >= 0 || !receive.fresh.empty(); }

// What a regular send-file was when it was opened: the size and modification time
// it must still have when its end-of-file frame is due.
struct SendFileStamp {
    bool regular = false;    // a FIFO or device has neither a size nor a time to keep
    uint64_t size = 0;
    struct timespec modified {};
};

// Made for one job of the run and dropped after it: every job starts from these values.
// It names what the transfer works through, which whoever makes it hands it: the line's
// terminal (and through it the settings), the line's run state and report tables; and
// owns everything of its own: counters, sequence, the file and its decoder, the upload
// frame being typed.
struct TransferState {
    Terminal& terminal;
    const Settings& settings;
    RunState& runState;
    const TransferReport& report;
    const ConsoleReport& console;   // heard while the PC file waits
    const TickClock& clock;   // the run's
    const TransferJob job;

    FrameType frameType = FrameType::None;
    uint8_t sequence = 0;
    char sequenceChar = kFrameAlphabet[0];
    bool useCrc = false;
    uint64_t bytesDone = 0;
    uint32_t retries = 0;
    uint32_t frameRetries = 0;     // retries of the frame in hand, in a row
    uint64_t fileSize = 0;
    SendFileStamp sendStamp;
    std::time_t startTime = 0;
    // Calendar seconds of the last progress shown, at least a second after the start;
    // the journal's elapsed time ends here.
    std::time_t progressTime = 0;
    // The same two moments on the monotonic clock, in microseconds, for the lines that
    // give the real time and rate of a transfer (a transfer of half a second is no
    // second long).
    uint64_t startMicros = 0;
    uint64_t progressMicros = 0;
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
    // Cells a second the echo of the last typed text came at (0 before any): the next
    // text's first waits lull by it, before its own echo has shown a pace.
    uint64_t echoCellsPerSecond = 0;
    // The fastest pace, in cells a second, that a download frame of this transfer has
    // been painted at (0 before any): the rest of a frame lulls by it.
    uint64_t paintCellsPerSecond = 0;
    // The host's answer to typed text: the count of received bytes (the terminal's
    // history) at which it begins, past the echo of the text, while one is awaited
    // (0 otherwise); and the fewest bytes an answer has taken until the frame it
    // shows was recognised (0 before any).  The wait for the next answer lulls
    // through most of them at the line's pace.
    uint64_t answerStartsAt = 0;
    uint64_t fewestAnswerBytes = 0;
    uint64_t answerBytesPerSecond = 0;   // the pace an answer read as it came has shown (0 before one)
    // A frame the host accepted and the progress does not show yet: the next frame's
    // typing shows it once its first characters are on the line, which the host
    // waits for.
    bool progressDue = false;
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

    TransferState(Terminal& lineTerminal, RunState& lineState, const Reports& lineReports, TransferJob transferJob);
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

    bool IsUpload() const { return job.direction == Direction::Upload; }
};

void PerformTransfer(TransferState& transfer);
// Cancels a transfer whose job failed in a batch that goes on: CANCEL= a byte at a
// time, then the closing screen with which the host ends the transfer, acknowledged
// with ENTER=.  False when no closing screen came within a frame wait's time: the
// host and the program no longer agree on where the session stands.
bool CancelTransfer(TransferState& transfer);
// The host's own words on its screen, as a summary may quote them: the message of a
// closing screen, or the top row of a screen that is no frame; empty when the screen
// shows a frame's data.
std::string HostMessageShown(const TransferState& transfer);
// Seconds from the start of the data phase to the last progress shown, or 0 when
// none was (no data frame moved).
uint32_t TransferElapsedSeconds(const TransferState& transfer);
// Microseconds from the start of the data phase to the last progress shown, 0 when none was.
uint64_t TransferElapsedMicros(const TransferState& transfer);
// Closes the transfer's pcStream if a fatal error left it open, and keeps what a download
// received as "<target>.part".
void ClosePcFile(TransferState& transfer);

}  // namespace tavro
