// One transfer: the host command, the first screen, the checking method, the frame
// loop and the judgement of the host's last screen.
#include "xfer/transfer.h"

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/pc_file.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer_steps.h"

TransferState transferState;

namespace {

std::string_view TopRow() {
    return {reinterpret_cast<const char*>(hostScreen.cells), static_cast<size_t>(kScreenColumns)};
}

bool IsUpload() { return transferJob.direction == Direction::Upload; }

// The host's own words on its last screen: the top row after the frame type and
// sequence, without the blanks around them.
std::string HostMessage() {
    std::string_view row = TopRow().substr(2);
    size_t first = row.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(row.substr(first, row.find_last_not_of(' ') + 1 - first));
}

// Whether the mainframe file text already carries its own options.
bool OptionsPresent(const std::string& text) {
    size_t paren = text.find('(');
    if (paren != std::string::npos) return paren > 0 && text[paren - 1] == ' ';
    size_t open = text.find('\'');
    if (open == std::string::npos) return false;
    size_t close = text.find('\'', open + 1);
    return close == std::string::npos || (close + 1 < text.size() && text[close + 1] == ' ');
}

void ShowCheckingMode() {
    transferReport.ShowMessage(transferState.useCrc ? "Using advanced CRC error detection"
                                     : "Using CHECKSUM error detection");
    // The row names the mode in force, also after a download, which leaves the setting alone.
    transferReport.ShowErrorCheck(transferState.useCrc ? 2 : 1);
}

char UpperCase(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool IsLetterOrDigit(char ch) {
    char upper = UpperCase(ch);
    return (upper >= 'A' && upper <= 'Z') || (ch >= '0' && ch <= '9');
}

// A checksum is one character: a damaged frame passes it about once in 64 retries, and
// nothing in the protocol can tell.  The result stands; the user is told.
void AdviseOnChecksumRetries() {
    unsigned retries = transferState.retries;
    if (transferState.useCrc || retries == 0) return;
    NoteAdvice(transferJob.pcFile + ": " + std::to_string(retries) + (retries == 1 ? " retry" : " retries") +
               " in checksum mode, which misses about one damaged frame in 64: check the file,"
               " or use ERRORCHECK=CRC");
}

}  // namespace

void ResetTransferState() {
    transferState.bytesDone = 0;
    transferState.retries = 0;
    transferState.frameRetries = 0;
    transferState.fileSize = 0;
    transferState.sequence = 0;
    transferState.sequenceChar = kFrameAlphabet[0];
    transferState.completionFound = false;
    transferState.journalDue = false;
    transferState.failure.clear();
    transferState.partialFile.clear();
    // A home cursor is noted afresh at each upload's first prompt, so the RIGHT presses
    // of one upload never precede the next transfer's command.
    transferState.cursorWasHome = false;
    emulator.xclockShown = false;
    emulator.xclockCleared = false;
    // Each receive-file is decoded from the start set, with its own DELETE= count.
    ResetFileDecoder();
}

void PerformTransfer() {
    OpenPcFile();
    transferReport.ShowHeader(transferState);
    BuildTransferCommand();
    IssueTransferCommand();
    if (WaitInitialScreen()) {
        runState.transferActive = true;
        if (IsUpload()) {
            if (SenseUploadChecking()) {
                transferState.startTime = tickClock.CalendarSeconds();
                UploadFile();
            }
        } else {
            transferState.startTime = tickClock.CalendarSeconds();
            if (SenseDownloadChecking()) DownloadFile();
        }
        runState.transferActive = false;
        AdviseOnChecksumRetries();
    }
    FinishPcFile();
    FinishTransfer();
}

void BuildTransferCommand() {
    std::string& command = transferState.commandText;
    command = IsUpload() ? settings.sendCommand : settings.receiveCommand;
    command += ' ';
    command += transferJob.mfSpec;
    if (!OptionsPresent(command)) {
        command += ' ';
        command += settings.hostOptions;
    }
}

bool WaitInitialScreen() {
    transferReport.ShowMessage("Waiting for initial screen");
    WaitForFrame(false);
    if (transferState.frameType != FrameType::Closing || hostScreen.cells[2] != 'a' || hostScreen.cells[3] != 'a') {
        return false;
    }
    WaitTicks(settings.frameDelay);
    SendKeyWhole(settings.enterKey, "ACK Caaa");
    return true;
}

bool SenseUploadChecking() {
    WaitForFrame(false);
    if (transferState.frameType != FrameType::Prompt) return false;
    transferState.cursorWasHome = hostScreen.cursorCell == 0;
    if (settings.errorCheck == 0 && runState.sensedErrorCheck == 0) {
        static const uint8_t kSensingFrame[] = {'a', 'a', 'g', '*', '*', '*', '*', '*', '*'};
        transferReport.ShowMessage("Sensing error detection method");
        TypeText(kSensingFrame, sizeof kSensingFrame, false);
        WaitForFrame(false);
        if (transferState.frameType == FrameType::Prompt) {
            runState.sensedErrorCheck = 1;
        } else if (transferState.frameType == FrameType::Rejected) {
            runState.sensedErrorCheck = 2;
        } else {
            return false;
        }
        MarkScreenStale(4);
    }
    transferState.useCrc = (settings.errorCheck != 0 ? settings.errorCheck : runState.sensedErrorCheck) == 2;
    ShowCheckingMode();
    return true;
}

bool SenseDownloadChecking() {
    WaitForFrame(true);
    if (transferState.frameType != FrameType::Data) return false;
    // In checksum mode cell 5 is the first data character, always a shift character;
    // in CRC mode it lies within the CRC field, drawn from the frame alphabet.
    transferState.useCrc = !IsShiftChar(hostScreen.cells[5]);
    ShowCheckingMode();
    return true;
}

void FinishTransfer() {
    if (transferState.frameType != FrameType::Closing) {
        runState.runFailed = true;
        FatalError("Received an unexpected screen type.  Transfer canceled.");
    }
    int count = settings.completionCount > 0 ? settings.completionCount : 2;
    for (int i = 0; i < count; ++i) {
        const std::string& completion = settings.completionStrings[i];
        if (!FindWordNoCase(completion, TopRow(), kScreenColumns)) continue;
        if (TraceIsOpen()) TraceText(FormatMessage("\nFound Completion Message '%s'\n", EscapedText(completion).c_str()));
        transferState.completionFound = true;
    }
    if (transferState.completionFound) {
        CommitPcFile();
    } else {
        runState.runFailed = true;
        transferState.failure = HostMessage();
        KeepPartialPcFile();
    }
    WaitTicks(settings.frameDelay);
    SendKeyWhole(settings.enterKey, "FINAL ACK");
}

void RetryFrame() {
    if (settings.maxRetries != 0 && transferState.frameRetries >= settings.maxRetries) {
        TraceNote(FormatMessage("The frame at file position %lu failed again after %u retries in a row (MAXRETRIES=)",
                                static_cast<unsigned long>(transferState.bytesDone) + 1, transferState.frameRetries));
        FatalError("Too many retries of one frame.");
    }
    ++transferState.frameRetries;
    ++transferState.retries;
    ShowRetry();
}

void ShowRetry() {
    transferReport.ShowMessage(FormatMessage("Retry #%d at file position %lu", transferState.retries,
                              static_cast<unsigned long>(transferState.bytesDone) + 1));
    transferReport.ShowRetries(transferState.retries);
}

bool FindWordNoCase(std::string_view s, std::string_view t, size_t n) {
    if (n == 0 || n > t.size()) n = t.size();
    if (s.empty() || s.size() > n) return false;
    for (size_t p = 0; p + s.size() <= n; ++p) {
        size_t i = 0;
        while (i < s.size() && UpperCase(s[i]) == UpperCase(t[p + i])) ++i;
        if (i < s.size()) continue;
        // "COMPLETE" inside "INCOMPLETE" is another word, and so is a message code
        // inside a longer one.
        bool joinedBefore = p > 0 && IsLetterOrDigit(t[p - 1]);
        bool joinedAfter = p + s.size() < n && IsLetterOrDigit(t[p + s.size()]);
        if (!joinedBefore && !joinedAfter) return true;
    }
    return false;
}
