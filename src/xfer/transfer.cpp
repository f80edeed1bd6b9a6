// One transfer: the host command, the first screen, the checking method, the frame
// loop and the judgement of the host's last screen.
#include "xfer/transfer.h"

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "term/terminal.h"
#include "term/type_learning.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/pc_file.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer_steps.h"

namespace {

// The host's own words on its last screen: the top row after the frame type and
// sequence, without the blanks around them.
std::string HostMessage(const TransferState& transfer) {
    std::string_view row = TopRowText(transfer.terminal.screen).substr(2);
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

void ShowCheckingMode(const TransferState& transfer) {
    transfer.report.ShowMessage(transfer.useCrc ? "Using advanced CRC error detection"
                                                : "Using CHECKSUM error detection");
    // The row names the mode in force, also after a download, which leaves the setting alone.
    transfer.report.ShowErrorCheck(transfer.useCrc ? 2 : 1);
}

char UpperCase(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool IsLetterOrDigit(char ch) {
    char upper = UpperCase(ch);
    return (upper >= 'A' && upper <= 'Z') || (ch >= '0' && ch <= '9');
}

// A checksum is one character: a damaged frame passes it about once in 64 retries, and
// nothing in the protocol can tell.  The result stands; the user is told.
void AdviseOnChecksumRetries(const TransferState& transfer) {
    unsigned retries = transfer.retries;
    if (transfer.useCrc || retries == 0) return;
    NoteAdvice(transfer.runState, transfer.job.pcFile + ": " + std::to_string(retries) + (retries == 1 ? " retry" : " retries") +
               " in checksum mode, which misses about one damaged frame in 64: check the file,"
               " or use ERRORCHECK=CRC");
}

FileDecoder DecoderFor(const Settings& settings) {
    FileDecoder decoder;
    decoder.strip = settings.crlfStrip;
    decoder.stripColumn = settings.crlfStripColumn;
    return decoder;
}

}  // namespace

TransferState::TransferState(Terminal& runTerminal, TransferJob transferJob)
    : terminal(runTerminal),
      settings(runTerminal.settings),
      runState(runTerminal.port.runState),
      report(runTerminal.port.reports.transfer),
      job(std::move(transferJob)),
      decoder(DecoderFor(settings)) {}

void PerformTransfer(TransferState& transfer) {
    RunState& runState = transfer.runState;
    transfer.terminal.direction = transfer.job.direction;
    OpenPcFile(transfer);
    transfer.report.ShowHeader(transfer);
    BuildTransferCommand(transfer);
    // Under TERMTYPE=AUTO the first transfer learns the type from what the
    // converter answers to the preamble and the host command.
    StartTypeLearning(transfer.terminal);
    IssueTransferCommand(transfer);
    if (WaitInitialScreen(transfer)) {
        runState.transferActive = true;
        if (transfer.IsUpload()) {
            if (SenseUploadChecking(transfer)) {
                transfer.startTime = tickClock.CalendarSeconds();
                UploadFile(transfer);
            }
        } else {
            transfer.startTime = tickClock.CalendarSeconds();
            if (SenseDownloadChecking(transfer)) DownloadFile(transfer);
        }
        runState.transferActive = false;
        AdviseOnChecksumRetries(transfer);
    }
    FinishPcFile(transfer);
    FinishTransfer(transfer);
}

void BuildTransferCommand(TransferState& transfer) {
    const Settings& settings = transfer.settings;
    std::string& command = transfer.commandText;
    command = transfer.IsUpload() ? settings.sendCommand : settings.receiveCommand;
    command += ' ';
    command += transfer.job.mfSpec;
    if (!OptionsPresent(command)) {
        command += ' ';
        command += settings.hostOptions;
    }
}

bool WaitInitialScreen(TransferState& transfer) {
    transfer.report.ShowMessage("Waiting for initial screen");
    WaitForFrame(transfer, false);
    const uint8_t* cells = transfer.terminal.screen.cells;
    if (transfer.frameType != FrameType::Closing || cells[2] != 'a' || cells[3] != 'a') return false;
    WaitTicks(transfer.settings.frameDelay);
    MarkScreenSeen(transfer.seen, transfer.terminal.screen);
    SendKeyWhole(transfer.terminal.port, transfer.settings.enterKey, "ACK Caaa");
    return true;
}

bool SenseUploadChecking(TransferState& transfer) {
    WaitForFrame(transfer, false);
    if (transfer.frameType != FrameType::Prompt) return false;
    const Settings& settings = transfer.settings;
    RunState& runState = transfer.runState;
    transfer.cursorWasHome = transfer.terminal.screen.cursorCell == 0;
    if (settings.errorCheck == 0 && runState.sensedErrorCheck == 0) {
        static const uint8_t kSensingFrame[] = {'a', 'a', 'g', '*', '*', '*', '*', '*', '*'};
        transfer.report.ShowMessage("Sensing error detection method");
        TypeText(transfer, kSensingFrame, sizeof kSensingFrame, false);
        WaitForFrame(transfer, false);
        if (transfer.frameType == FrameType::Prompt) {
            runState.sensedErrorCheck = 1;
        } else if (transfer.frameType == FrameType::Rejected) {
            runState.sensedErrorCheck = 2;
        } else {
            return false;
        }
        MarkScreenStale(transfer.terminal, 4);
    }
    transfer.useCrc = (settings.errorCheck != 0 ? settings.errorCheck : runState.sensedErrorCheck) == 2;
    ShowCheckingMode(transfer);
    return true;
}

bool SenseDownloadChecking(TransferState& transfer) {
    WaitForFrame(transfer, true);
    if (transfer.frameType != FrameType::Data) return false;
    // In checksum mode cell 5 is the first data character, always a shift character;
    // in CRC mode it lies within the CRC field, drawn from the frame alphabet.
    transfer.useCrc = !IsShiftChar(transfer.terminal.screen.cells[5]);
    ShowCheckingMode(transfer);
    return true;
}

void FinishTransfer(TransferState& transfer) {
    const Settings& settings = transfer.settings;
    if (transfer.frameType != FrameType::Closing) FatalError("Received an unexpected screen type.  Transfer canceled.");
    int count = settings.completionCount > 0 ? settings.completionCount : 2;
    for (int i = 0; i < count; ++i) {
        const std::string& completion = settings.completionStrings[i];
        if (!FindWordNoCase(completion, TopRowText(transfer.terminal.screen), kScreenColumns)) continue;
        if (TraceIsOpen()) TraceText(FormatMessage("\nFound Completion Message '%s'\n", EscapedText(completion).c_str()));
        transfer.completionFound = true;
    }
    if (transfer.completionFound) {
        CommitPcFile(transfer);
    } else {
        transfer.runState.runFailed = true;
        transfer.failure = HostMessage(transfer);
        KeepPartialPcFile(transfer);
    }
    WaitTicks(settings.frameDelay);
    SendKeyWhole(transfer.terminal.port, settings.enterKey, "FINAL ACK");
}

uint32_t TransferElapsedSeconds(const TransferState& transfer) {
    if (!transfer.progressShown) return 0;
    return static_cast<uint32_t>(transfer.progressTime - transfer.startTime);
}

void ReportProgress(TransferState& transfer) {
    std::time_t now = tickClock.CalendarSeconds();
    transfer.progressTime = now == transfer.startTime ? now + 1 : now;
    transfer.progressShown = true;
    transfer.report.RefreshProgress(transfer);
}

void RetryFrame(TransferState& transfer) {
    uint16_t maxRetries = transfer.settings.maxRetries;
    if (maxRetries != 0 && transfer.frameRetries >= maxRetries) {
        TraceNote(FormatMessage("The frame at file position %lu failed again after %u retries in a row (MAXRETRIES=)",
                                static_cast<unsigned long>(transfer.bytesDone) + 1, transfer.frameRetries));
        FatalError("Too many retries of one frame.");
    }
    ++transfer.frameRetries;
    ++transfer.retries;
    ShowRetry(transfer);
}

void ShowRetry(const TransferState& transfer) {
    transfer.report.ShowMessage(FormatMessage("Retry #%d at file position %lu", transfer.retries,
                                              static_cast<unsigned long>(transfer.bytesDone) + 1));
    transfer.report.ShowRetries(transfer.retries);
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
