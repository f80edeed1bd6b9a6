// Waits for host frames on the emulated screen, typing paced by the cursor's echo,
// and the key sequences sent around the host command.
#include "xfer/screen_wait.h"

#include <algorithm>
#include <functional>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port.h"
#include "term/scratch_terminal.h"
#include "term/terminal.h"
#include "term/type_learning.h"
#include "term/type_scoring.h"
#include "xfer/frame_codec.h"
#include "xfer/transfer.h"
#include "xfer/line_pump.h"

namespace {

// Where the host leaves the cursor after painting a C or A frame.
constexpr int16_t kFrameEndColumn = 75;
constexpr int16_t kFrameEndRow = 23;
constexpr int kCommandSettleTicks = 40;   // one-tick pumps after the "WHERE??" character

const char* const kRightLabels[4] = {"RIGHT #1", "RIGHT #2", "RIGHT #3", "RIGHT #4"};

// A slow line brings a few characters at each wake-up.  While the frame being
// painted, or the echo of what was typed, is sure to go on for a while, a short
// nap lets the characters gather, so the program wakes a few times a frame
// instead of for every few characters.  The margin keeps the nap far from the
// moment the frame is complete, so no answer to the host is delayed; a fast
// line never naps.
constexpr uint64_t kSlowCellsPerSecond = 20000;   // slower than about 200,000 baud
constexpr uint64_t kLongestNapMilliseconds = 10;
constexpr int kFrameMarginCells = 64;   // frame cells still to come before a nap is allowed
constexpr int kEchoMarginCells = 8;     // unechoed characters before a nap is allowed

// The cursor's pace between two pumps.
struct LinePace {
    uint64_t since;
    int cursor;
};

LinePace StartPace(const HostScreen& screen) { return {tickClock.Microseconds(), screen.cursorCell}; }

// Cells per second that the cursor moved since the last look; 0 when unknown.
uint64_t CellsPerSecond(const HostScreen& screen, LinePace& pace) {
    uint64_t now = tickClock.Microseconds();
    uint64_t micros = now - pace.since;
    int advanced = screen.cursorCell - pace.cursor;
    pace = {now, screen.cursorCell};
    if (micros == 0 || advanced <= 0) return 0;
    return static_cast<uint64_t>(advanced) * 1000000u / micros;
}

// Naps for half the time the line needs to bring the cells beyond the margin.
void NapWhileSlow(const Terminal& terminal, LinePace& pace, int cellsStillToCome, int marginCells) {
    uint64_t rate = CellsPerSecond(terminal.screen, pace);
    if (rate == 0 || rate >= kSlowCellsPerSecond || terminal.received.held != 0) return;
    if (cellsStillToCome <= marginCells) return;
    uint64_t milliseconds = static_cast<uint64_t>(cellsStillToCome - marginCells) * 1000u / (2 * rate);
    if (milliseconds == 0) return;
    tickClock.Nap(static_cast<uint16_t>(std::min(milliseconds, kLongestNapMilliseconds)));
}

// Cells of the next download frame still to be painted, once its header is up;
// 0 when no download frame is being painted.
int DownloadCellsToCome(const TransferState& transfer) {
    const HostScreen& screen = transfer.terminal.screen;
    const uint8_t* top = screen.cells;
    bool painting = transfer.frameType == FrameType::Data && FrameTypeOf(top[0]) == FrameType::Data &&
                    top[1] == static_cast<uint8_t>(transfer.sequenceChar);
    if (!painting) return 0;
    return DownloadFrameEnd(transfer, top) - screen.cursorCell;
}

bool TopRowHolds(const HostScreen& screen, int column, const char* text) {
    for (int i = 0; text[i]; ++i) {
        if (screen.cells[column + i] != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
}

// The cursor of an upload prompt: after the host's "aaa" at column 4, or at the
// start of the row with columns 4 to 6 blank.
bool CursorAtPrompt(const HostScreen& screen) {
    if (screen.row != 0) return false;
    return (screen.column == 4 && TopRowHolds(screen, 4, "aaa")) ||
           (screen.column == 0 && TopRowHolds(screen, 4, "   "));
}

// The frame type that the top row and the cursor show, by the recognition rules.
FrameType ShownFrame(const TransferState& transfer, const HostScreen& screen) {
    const uint8_t* top = screen.cells;
    FrameType shown = FrameTypeOf(top[0]);
    uint8_t expected = static_cast<uint8_t>(transfer.sequenceChar);
    if (screen.column == kFrameEndColumn && screen.row == kFrameEndRow) {
        if (top[1] == expected && (shown == FrameType::Closing || shown == FrameType::Data)) return shown;
        return FrameType::None;
    }
    if (CursorAtPrompt(screen)) {
        if (shown == FrameType::Prompt && top[3] == expected) return shown;
        if (shown == FrameType::Rejected) return shown;
    }
    return FrameType::None;
}

// The frame type shown on the screen, or None when none is recognised.  A screen
// that shows what the program saw when it last typed is no answer; a rejection,
// painted alike each time, is told by MarkScreenStale instead.
FrameType RecognisedFrame(const TransferState& transfer, const HostScreen& screen) {
    FrameType shown = ShownFrame(transfer, screen);
    if (shown == FrameType::Rejected || IsHostAnswer(transfer.seen, screen)) return shown;
    return FrameType::None;
}

void Send(Port& port, const uint8_t* bytes, uint16_t count, const char* label) { SendBytes(port, count, bytes, label); }

constexpr const char* kFrameTimeout = "Timeout limit reached while waiting for frame.";

// The silence rule alone never ends a wait on a line that is never quiet (a
// converter that repaints its status line, a NUL now and then).  This limit
// counts from the last step forward (a frame recognised, typed text echoed),
// however busy the line is.
struct ProgressLimit {
    uint32_t since;
    uint32_t ticks;   // 0: no limit
};

ProgressLimit StartProgressLimit(const Settings& settings) {
    return {ReadTicks(), FrameTimeoutSeconds(settings) * kTicksPerSecond};
}

bool LimitPassed(const ProgressLimit& limit) {
    return limit.ticks != 0 && ElapsedTicks(limit.since, ReadTicks()) >= limit.ticks;
}

void NoteLimitPassed(const Settings& settings, const char* what) {
    TraceNote(FormatMessage("%s for %u s (FRAMETIMEOUT=)", what, FrameTimeoutSeconds(settings)));
}

using ScreenJudge = std::function<bool(const HostScreen&)>;

// While TERMTYPE=AUTO has not yet seen a first frame it cannot tell whether the
// host is silent or its screen is read in the wrong type; under a TERMTYPE= the
// converter's output may not fit, the last bytes are scored for a hint.
[[noreturn]] void FrameWaitTimedOut(Terminal& terminal, const TerminalSnapshot& waitStart,
                                    const ScreenJudge& showsFrame) {
    if (TermTypeUndecided(terminal)) FatalError(kTermTypeUndecided);
    NoteTermTypeHint(terminal, waitStart, showsFrame);
    FatalError(kFrameTimeout);
}

}  // namespace

void WaitForFrame(TransferState& transfer, bool showBlockProgress) {
    Terminal& terminal = transfer.terminal;
    const Settings& settings = transfer.settings;
    const HostScreen& screen = terminal.screen;
    int16_t lastRow = 0;
    if (showBlockProgress) transfer.report.ShowBlockStatus(0, 1);
    if (settings.xclockEnabled) {
        PutHostCell(terminal, settings.xclockCell, ' ');
        terminal.emulator.xclockCleared = false;
    }
    // The terminal as the wait finds it, for a second reading of what follows.
    const TerminalSnapshot waitStart = SnapshotOf(terminal);
    const ScreenJudge showsFrame = [&](const HostScreen& shown) {
        return RecognisedFrame(transfer, shown) != FrameType::None;
    };
    uint16_t remaining = settings.timeoutRetries;
    LinePace pace = StartPace(screen);
    ProgressLimit limit = StartProgressLimit(settings);
    for (;;) {
        bool arrived = PumpReceived(terminal, settings.timeoutSeconds);
        if (LimitPassed(limit)) {
            NoteLimitPassed(settings, "No frame recognised");
            FrameWaitTimedOut(terminal, waitStart, showsFrame);
        }
        if (!arrived) {
            if (remaining <= 1) FrameWaitTimedOut(terminal, waitStart, showsFrame);
            --remaining;
            SendKeyWhole(terminal.port, settings.redisplayKey, "REDISP");
        }
        if (showBlockProgress && lastRow < screen.row && screen.row < kFrameEndRow) {
            transfer.report.ShowBlockStatus(static_cast<unsigned>(screen.row), kFrameEndRow - 1);
            lastRow = screen.row;
        }
        if (settings.xclockEnabled && !terminal.emulator.xclockCleared) continue;
        JudgeLearnedReadings(terminal, showsFrame);
        FrameType frame = RecognisedFrame(transfer, screen);
        if (frame == FrameType::None) {
            NapWhileSlow(terminal, pace, DownloadCellsToCome(transfer), kFrameMarginCells);
            continue;
        }
        transfer.frameType = frame;
        if (frame != FrameType::Rejected) AdvanceSequence(transfer);
        return;
    }
}

void TypeText(TransferState& transfer, const uint8_t* text, uint16_t length, bool showBlockProgress) {
    Terminal& terminal = transfer.terminal;
    Port& port = terminal.port;
    const Settings& settings = transfer.settings;
    const HostScreen& screen = terminal.screen;
    const int pacing = settings.pacing;
    // Every character typed moves the echoed cursor one cell: mark + pacing is where
    // the cursor stands once all that was sent has been echoed.
    int mark = screen.cursorCell - pacing;
    uint16_t sent = 0;
    uint16_t nextShow = 0;
    const uint16_t step = length < 30 ? length : static_cast<uint16_t>(length / 30);
    if (transfer.cursorWasHome) {
        for (const char* label : kRightLabels) SendKeyWhole(port, settings.rightKey, label);
        mark += 4;
    }
    LinePace pace = StartPace(screen);
    ProgressLimit limit = StartProgressLimit(settings);
    for (;;) {
        int cursor = screen.cursorCell;
        if (mark < cursor && cursor <= mark + pacing && screen.row < 24) {
            uint16_t chunk = static_cast<uint16_t>(std::min(cursor - mark, length - sent));
            if (chunk > 0) Send(port, text + sent, chunk, "CHUNK");
            sent = static_cast<uint16_t>(sent + chunk);
            limit.since = ReadTicks();
            if (sent >= length) {
                MarkScreenSeen(transfer.seen, screen);
                SendKeyWhole(port, settings.enterKey, "ENDOFFRAME");
                if (showBlockProgress) transfer.report.ShowBlockStatus(1, 1);
                return;
            }
            mark += chunk;
            if (showBlockProgress && sent >= nextShow) {
                transfer.report.ShowBlockStatus(sent, length);
                while (nextShow < sent) nextShow = static_cast<uint16_t>(nextShow + step);
            }
        }
        // A busy line that echoes nothing for long is treated like a silent one:
        // the frame is cut short, and the host's answer decides.
        bool arrived = PumpReceived(terminal, settings.timeoutSeconds);
        bool unanswered = arrived && LimitPassed(limit);
        if (unanswered) NoteLimitPassed(settings, "No echo of the typing");
        if (!arrived || unanswered) {
            static const uint8_t kJunk[] = {'*', '*', '*'};
            MarkScreenSeen(transfer.seen, screen);
            Send(port, kJunk, sizeof kJunk, "JUNK");
            SendKeyWhole(port, settings.enterKey, "JUNK");
            return;
        }
        if (AnswersOf(terminal).uploadBellSeen) {
            AnswersOf(terminal).uploadBellSeen = false;   // the bell rule has pressed RESET and ENTER
            MarkScreenSeen(transfer.seen, screen);
            return;
        }
        // What was typed and not yet echoed keeps the line busy through a nap.
        int unechoed = mark + pacing - screen.cursorCell;
        NapWhileSlow(terminal, pace, unechoed, kEchoMarginCells);
    }
}

void MarkScreenStale(Terminal& terminal, int column) {
    if (!terminal.settings.xclockEnabled) PutHostCell(terminal, static_cast<uint16_t>(column), '$');
}

// An empty key is still one send: the trace shows that the step was taken.
void SendKeyWhole(Port& port, const KeySequence& key, const char* label) {
    Send(port, key.bytes.data(), key.count, label);
}

void SendPreamble(Port& port) {
    if (port.settings.preamble.count == 0) return;
    SendKeyBytewise(port, port.settings.preamble, "PREAMBLE");
    HearLink(port, 30);
}

void SendMidamble(Port& port) {
    HearLink(port, 20);
    SendKeyBytewise(port, port.settings.midamble, "MIDAMBLE");
    HearLink(port, 10);
}

void IssueTransferCommand(TransferState& transfer) {
    Terminal& terminal = transfer.terminal;
    const Settings& settings = transfer.settings;
    if (transfer.runState.transfersDone == 0) {
        SendPreamble(terminal.port);
    } else {
        SendMidamble(terminal.port);
    }
    // The previous transfer's closing screen may still stand: the first screen of
    // this one counts only once row 0 has changed from what it is now.
    ScreenMark beforeCommand;
    MarkScreenBeforeCommand(beforeCommand, terminal.screen);
    const auto* command = reinterpret_cast<const uint8_t*>(transfer.commandText.data());
    auto length = static_cast<uint16_t>(transfer.commandText.size());
    if (length > settings.pacing) {
        // The first character alone shows where the converter echoes the typing.
        Send(terminal.port, command, 1, "WHERE??");
        for (int i = 0; i < kCommandSettleTicks; ++i) {
            WaitTicks(1);
            PumpReceived(terminal, 0);
        }
        TypeText(transfer, command + 1, static_cast<uint16_t>(length - 1), false);
    } else {
        TypeText(transfer, command, length, false);
    }
    transfer.seen = beforeCommand;
    transfer.journalDue = true;   // the command has been entered: the transfer has begun
    if (settings.pr2amble.count > 0) {
        HearLink(terminal.port, 60);
        SendKeyBytewise(terminal.port, settings.pr2amble, "HLGRV FIXER");
    }
}

void SendPostamble(Port& port) {
    if (port.settings.postamble.count == 0 || ClosingSendsOver(port)) return;
    HearLink(port, 50);
    SendKeyBytewise(port, port.settings.postamble, "POSTAMBLE");
}
