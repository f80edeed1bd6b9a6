// One transfer: the host command, the first screen, the checking method, the frame
// loop and the judgement of the host's last screen.
#include "xfer/transfer.h"

#include <unistd.h>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port_driver.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "term/type_learning.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/pc_file.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer_steps.h"
#include "xfer/line_pump.h"

namespace tavro {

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

// The names of the C0 control characters, by their code.
constexpr const char* kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS", "US",
};

// Whatever the host command holds is typed to the converter as keys: an ESC, a CR
// or any other control character in a name or an option would press one (ESC 2
// cancels, CR enters).  Such a text is refused before anything is typed, naming the
// character and its position (from 1, after the blanks that lead the text).
void RefuseControlCharacters(std::string_view text, const char* field) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return;
    for (size_t i = start; i < text.size(); ++i) {
        auto ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch != 0x7F) continue;
        FatalError(FormatMessage("%s holds the control character %s at position %u: it would be typed as a key.", field,
                                 ch == 0x7F ? "DEL" : kControlNames[ch], static_cast<unsigned>(i - start + 1)));
    }
}

void ShowCheckingMode(const TransferState& transfer) {
    ReportMessage(transfer.report, transfer.useCrc ? "Using advanced CRC error detection"
                                                : "Using CHECKSUM error detection");
    // The row names the mode in force, also after a download, which leaves the setting alone.
    ReportErrorCheck(transfer.report, transfer.useCrc ? kCrc : kChecksum);
}

char UpperChar(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool IsLetterOrDigit(char ch) {
    char upper = UpperChar(ch);
    return (upper >= 'A' && upper <= 'Z') || (ch >= '0' && ch <= '9');
}

// Whether s stands in t at p as a word: no letter or digit right before it and,
// for a whole word, none right after it.  Letters match without regard to case.
bool WordAt(std::string_view s, std::string_view t, size_t p, bool wholeWord) {
    if (s.empty() || p + s.size() > t.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (UpperChar(s[i]) != UpperChar(t[p + i])) return false;
    }
    if (p > 0 && IsLetterOrDigit(t[p - 1])) return false;
    return !wholeWord || p + s.size() == t.size() || !IsLetterOrDigit(t[p + s.size()]);
}

// Words that take a completion message back when they stand anywhere on the
// closing screen's top row: "FILE TRANSFER NOT COMPLETE", "ABENDED", "UN-COMPLETE",
// "COMPLETE_FAILED", "ERROR: COMPLETE FAILURE".  A prefix rule matches every word
// that begins with it.
struct NegatingWordRule {
    const char* word;
    bool prefix;
};

constexpr NegatingWordRule kNegatingWords[] = {
    {"NOT", false}, {"ERROR", false}, {"UN-", true}, {"FAIL", true}, {"ABEND", true},
};

constexpr const char* kEndedEarly = "The host ended the transfer before the end of the file.";

// Searches the top row for the completion texts in force; each found is noted in
// the trace.
bool CompletionShown(const TransferState& transfer) {
    const Settings& settings = transfer.settings;
    std::string_view row = TopRowText(transfer.terminal.screen);
    int count = settings.completionCount > 0 ? settings.completionCount : 2;
    bool shown = false;
    for (int i = 0; i < count; ++i) {
        const std::string& completion = settings.completionStrings[i];
        if (!FindWordNoCase(completion, row, kScreenColumns)) continue;
        if (TraceIsOpen()) TraceText(FormatMessage("\nFound Completion Message '%s'\n", EscapedText(completion).c_str()));
        shown = true;
    }
    return shown;
}

// A checksum is one character: a damaged frame passes it about once in 64 retries, and
// nothing in the protocol can tell.  The result stands; the user is told.
void AdviseOnChecksumRetries(const TransferState& transfer) {
    uint32_t retries = transfer.retries;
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

// Where the host leaves the cursor after painting a closing screen.
constexpr int16_t kFrameEndColumn = 75;
constexpr int16_t kFrameEndRow = 23;

bool ShowsClosingScreen(const HostScreen& screen) {
    return FrameTypeOf(screen.cells[0]) == FrameType::Closing && screen.column == kFrameEndColumn &&
           screen.row == kFrameEndRow;
}

// As long as a frame wait may take with its REDISPLAY presses.
uint32_t CancelWaitTicks(const Settings& settings) {
    return uint32_t{settings.timeoutSeconds} * settings.timeoutRetries * kTicksPerSecond;
}

}  // namespace

void OwnedDescriptor::reset(int next) {
    if (fd >= 0) close(fd);
    fd = next;
}

TransferState::TransferState(Terminal& lineTerminal, RunState& lineState, const Reports& lineReports,
                             TransferJob transferJob)
    : terminal(lineTerminal),
      settings(lineTerminal.settings),
      runState(lineState),
      report(lineReports.transfer),
      console(lineReports.console),
      clock(lineTerminal.port.clock),
      job(std::move(transferJob)),
      decoder(DecoderFor(settings)) {}

void PerformTransfer(TransferState& transfer) {
    RunState& runState = transfer.runState;
    AnswersOf(transfer.terminal).direction = transfer.job.direction;
    OpenPcFile(transfer);
    ReportHeader(transfer.report, transfer);
    BuildTransferCommand(transfer);
    // Under TERMTYPE=AUTO the first transfer learns the type from what the
    // converter answers to the preamble and the host command.
    StartTypeLearning(transfer.terminal);
    IssueTransferCommand(transfer);
    if (WaitInitialScreen(transfer)) {
        runState.transferActive = true;
        if (transfer.IsUpload()) {
            if (SenseUploadChecking(transfer)) {
                transfer.startTime = CalendarSeconds(transfer.clock);
                transfer.startMicros = Microseconds(transfer.clock);
                UploadFile(transfer);
            }
        } else {
            transfer.startTime = CalendarSeconds(transfer.clock);
            transfer.startMicros = Microseconds(transfer.clock);
            if (SenseDownloadChecking(transfer)) DownloadFile(transfer);
        }
        runState.transferActive = false;
        AdviseOnChecksumRetries(transfer);
    }
    FinishPcFile(transfer);
    FinishTransfer(transfer);
}

bool CancelTransfer(TransferState& transfer) {
    Terminal& terminal = transfer.terminal;
    const Settings& settings = transfer.settings;
    // The frame in hand is no closing screen, and must not pass for one.
    PutHostCell(terminal, 0, '$');
    SendKeyBytewise(terminal.port, settings.cancelKey, "PF2");
    transfer.runState.transferActive = false;
    uint32_t start = ReadTicks(transfer.clock);
    while (PumpReceived(terminal, settings.timeoutSeconds)) {
        if (ShowsClosingScreen(terminal.screen)) {
            WaitTicks(transfer.clock, settings.frameDelay);
            SendKeyWhole(terminal.port, settings.enterKey, "FINAL ACK");
            return true;
        }
        if (ElapsedTicks(start, ReadTicks(transfer.clock)) >= CancelWaitTicks(settings)) break;
    }
    return false;
}

std::string HostMessageShown(const TransferState& transfer) {
    if (transfer.frameType == FrameType::Closing) return HostMessage(transfer);
    std::string_view row = TopRowText(transfer.terminal.screen);
    if (FrameTypeOf(static_cast<uint8_t>(row[0])) != FrameType::None) return {};
    size_t first = row.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(row.substr(first, row.find_last_not_of(' ') + 1 - first));
}

void BuildTransferCommand(TransferState& transfer) {
    const Settings& settings = transfer.settings;
    std::string& command = transfer.commandText;
    if (transfer.IsUpload()) RefuseControlCharacters(settings.sendCommand, "SEND=");
    else RefuseControlCharacters(settings.receiveCommand, "RECEIVE=");
    RefuseControlCharacters(transfer.job.mfSpec, "MF-file");
    RefuseControlCharacters(settings.hostOptions, "OPTIONS=");
    command = transfer.IsUpload() ? settings.sendCommand : settings.receiveCommand;
    command += ' ';
    command += transfer.job.mfSpec;
    if (!OptionsPresent(command)) {
        command += ' ';
        command += settings.hostOptions;
    }
}

bool WaitInitialScreen(TransferState& transfer) {
    ReportMessage(transfer.report, "Waiting for initial screen");
    WaitForFrame(transfer, false);
    const uint8_t* cells = transfer.terminal.screen.cells;
    if (transfer.frameType != FrameType::Closing || cells[2] != 'a' || cells[3] != 'a') return false;
    WaitTicks(transfer.clock, transfer.settings.frameDelay);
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
    if (settings.errorCheck == kCheckAuto && runState.sensedErrorCheck == kCheckAuto) {
        static const uint8_t kSensingFrame[] = {'a', 'a', 'g', '*', '*', '*', '*', '*', '*'};
        ReportMessage(transfer.report, "Sensing error detection method");
        TypeText(transfer, kSensingFrame, sizeof kSensingFrame, false);
        WaitForFrame(transfer, false);
        if (transfer.frameType == FrameType::Prompt) {
            runState.sensedErrorCheck = kChecksum;
        } else if (transfer.frameType == FrameType::Rejected) {
            runState.sensedErrorCheck = kCrc;
        } else {
            return false;
        }
        MarkScreenStale(transfer.terminal, 4);
    }
    transfer.useCrc = (settings.errorCheck != kCheckAuto ? settings.errorCheck : runState.sensedErrorCheck) == kCrc;
    ShowCheckingMode(transfer);
    return true;
}

bool SenseDownloadChecking(TransferState& transfer) {
    WaitForFrame(transfer, true);
    if (transfer.frameType != FrameType::Data) return false;
    transfer.useCrc = DownloadFrameHasCrc(transfer.terminal.screen.cells);
    ShowCheckingMode(transfer);
    return true;
}

void FinishTransfer(TransferState& transfer) {
    const Settings& settings = transfer.settings;
    if (transfer.frameType != FrameType::Closing) FatalError("Received an unexpected screen type.  Transfer canceled.");
    bool shown = CompletionShown(transfer);
    std::string_view negation = shown ? NegatingWord(TopRowText(transfer.terminal.screen)) : std::string_view{};
    if (!negation.empty())
        TraceNote(FormatMessage("The completion message is taken back by '%.*s' on the closing screen",
                                static_cast<int>(negation.size()), negation.data()));
    bool endedEarly = shown && negation.empty() && !transfer.endOfFileDone;
    transfer.completionFound = shown && negation.empty() && transfer.endOfFileDone;
    if (transfer.completionFound) {
        CommitPcFile(transfer);
    } else {
        transfer.runState.runFailed = true;
        transfer.failure = endedEarly ? kEndedEarly : HostMessage(transfer);
        transfer.runState.hostErrorReason = endedEarly ? kEndedEarly : "";
        KeepPartialPcFile(transfer);
    }
    WaitTicks(transfer.clock, settings.frameDelay);
    SendKeyWhole(transfer.terminal.port, settings.enterKey, "FINAL ACK");
}

uint32_t TransferElapsedSeconds(const TransferState& transfer) {
    if (!transfer.progressShown) return 0;
    return static_cast<uint32_t>(transfer.progressTime - transfer.startTime);
}

uint64_t TransferElapsedMicros(const TransferState& transfer) {
    if (!transfer.progressShown) return 0;
    return transfer.progressMicros - transfer.startMicros;
}

void ReportProgress(TransferState& transfer) {
    transfer.progressMicros = Microseconds(transfer.clock);
    std::time_t now = CalendarSeconds(transfer.clock);
    transfer.progressTime = now == transfer.startTime ? now + 1 : now;
    transfer.progressShown = true;
    ReportTransferProgress(transfer.report, transfer);
}

void RetryFrame(TransferState& transfer) {
    uint32_t maxRetries = transfer.settings.maxRetries;
    if (maxRetries != 0 && transfer.frameRetries >= maxRetries) {
        TraceNote(FormatMessage("The frame at file position %llu failed again after %u retries in a row (MAXRETRIES=)",
                                static_cast<unsigned long long>(transfer.bytesDone) + 1, transfer.frameRetries));
        FatalError("Too many retries of one frame.");
    }
    ++transfer.frameRetries;
    ++transfer.retries;
    ShowRetryCount(transfer);
}

void ShowRetryCount(const TransferState& transfer) {
    ReportRetry(transfer.report, FormatMessage("Retry #%u at file position %llu", transfer.retries,
                                            static_cast<unsigned long long>(transfer.bytesDone) + 1),
                              transfer.retries);
}

bool FindWordNoCase(std::string_view s, std::string_view t, size_t n) {
    if (n == 0 || n > t.size()) n = t.size();
    t = t.substr(0, n);
    // "COMPLETE" inside "INCOMPLETE" is another word, and so is a message code
    // inside a longer one.
    for (size_t p = 0; p < t.size(); ++p) {
        if (WordAt(s, t, p, true)) return true;
    }
    return false;
}

std::string_view NegatingWord(std::string_view row) {
    for (size_t p = 0; p < row.size(); ++p) {
        for (const NegatingWordRule& rule : kNegatingWords) {
            if (WordAt(rule.word, row, p, !rule.prefix)) return rule.word;
        }
    }
    return {};
}

}  // namespace tavro
