// Waits for host frames on the emulated screen, typing paced by the cursor's echo,
// and the key sequences sent around the host command.
#include "xfer/screen_wait.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port.h"
#include "term/escape_wait.h"
#include "term/type_reading.h"
#include "term/terminal.h"
#include "term/type_learning.h"
#include "term/type_scoring.h"
#include "xfer/answer_watch.h"
#include "xfer/frame_codec.h"
#include "xfer/transfer.h"
#include "xfer/line_pump.h"
#include "xfer/transfer_steps.h"

namespace tavro {

namespace {

// Where the host leaves the cursor after painting a C or A frame.
constexpr int16_t kFrameEndColumn = 75;
constexpr int16_t kFrameEndRow = 23;
constexpr int kCommandSettleTicks = 40;   // one-tick pumps after the "WHERE??" character
// The waits before and after MIDAMBLE=, also when it is empty.
constexpr uint16_t kBeforeMidambleTicks = 20;
constexpr uint16_t kAfterMidambleTicks = 10;

const char* const kRightLabels[4] = {"RIGHT #1", "RIGHT #2", "RIGHT #3", "RIGHT #4"};

// A slow line brings a few characters at each wake-up.  While the frame being
// painted is sure to go on for a while, its wait lets the characters gather in
// the link (GatherBeforeNextWait), so the program wakes a few times a frame
// instead of for every few characters.  The margin keeps the gathering far from
// the moment the frame is complete: no answer to the host waits for it.
constexpr int kFrameMarginCells = 64;   // frame cells still to come before the wait gathers

// Bytes held that can be applied now: not only the start of a sequence whose
// rest is still to come, which the next wait waits for.
bool HeldToApply(const Terminal& terminal) { return terminal.received.held > 0 && !EscapeWaiting(terminal); }

// The cursor's pace since a first look.
struct LinePace {
    const TickClock* clock = nullptr;
    uint64_t since = 0;
    int cursor = 0;
};

LinePace StartPace(const TickClock& clock, const HostScreen& screen) {
    return {&clock, Microseconds(clock), screen.cursorCell};
}

// Cells per second that the cursor moved since the pace began; 0 when unknown.
uint64_t CellsPerSecond(const HostScreen& screen, const LinePace& pace) {
    uint64_t micros = Microseconds(*pace.clock) - pace.since;
    int advanced = screen.cursorCell - pace.cursor;
    if (micros == 0 || advanced <= 0) return 0;
    return static_cast<uint64_t>(advanced) * 1000000u / micros;
}

// Asks the next wait to let `bytes` bytes gather, for as long as the line needs
// to bring `cells` cells at its pace.  Every cell the cursor moves is at least
// one byte, so with `bytes` no more than `cells` the wait wakes no later than
// those cells are painted.
void GatherBytes(Terminal& terminal, uint64_t cellsPerSecond, int bytes, int cells, int graceCells) {
    if (cellsPerSecond == 0 || bytes <= 1 || terminal.received.held != 0) return;
    uint64_t micros = static_cast<uint64_t>(cells) * 1000000u / cellsPerSecond;
    uint64_t grace = static_cast<uint64_t>(graceCells) * 1000000u / cellsPerSecond;
    GatherBeforeNextWait(terminal.port, static_cast<uint16_t>(std::min<int>(bytes, kMostGathered)),
                         Microseconds(terminal.port.clock) + micros, grace);
}

// A frame being painted: the rest of it, all but the margin, gathers before the
// next wake.  The pace is measured over the last stretch between two looks.
void GatherWhileSlow(Terminal& terminal, LinePace& pace, int cellsStillToCome, int marginCells) {
    uint64_t rate = CellsPerSecond(terminal.screen, pace);
    pace = StartPace(terminal.port.clock, terminal.screen);
    GatherBeforeNextWait(terminal.port, 0, 0);   // a hint that no wait used up is not for the next one
    int cells = cellsStillToCome - marginCells;
    if (cells <= 1) return;
    GatherBytes(terminal, rate, cells, cells + marginCells / 2, marginCells / 4);
}

// A line wakes a waiting program for every piece it brings, and a slow one brings
// a character or two a piece.  The echo of typed text cannot be back before the
// line has carried it: where the echo a wait is for cannot all be there before a
// moment at the pace the echo has come at, the wait leaves the line unwatched
// until then (LullBeforeNextWait).  The typing lulls through all of that time: the
// window's eighth still typed ahead keeps the converter busy meanwhile, and
// covers an echo up to a seventh faster than its pace.  What nothing keeps busy
// meanwhile (the rest of a painted frame, the host's answer) lulls through four
// fifths of it, so that cells up to a quarter faster are still read before they
// are all there.  The pace is trusted once the cursor has moved far enough to
// measure it, and until then a text lulls by the last one's pace.  A lull shorter
// than a millisecond would save less than it costs; none lasts longer than a
// quarter of a second, whatever a pace says.
constexpr uint64_t kWholeShareFifths = 5;
constexpr uint64_t kLullShareFifths = 4;
constexpr int kPaceCells = 16;
constexpr uint64_t kShortestLullMicros = 1000;
constexpr uint64_t kLongestLullMicros = 250000;

bool PaceMeasured(const HostScreen& screen, const LinePace& pace) { return screen.cursorCell - pace.cursor >= kPaceCells; }

// The share of the time that `cells` cells need at a pace; 0 while the pace is unknown.
uint64_t CellsMicros(uint64_t cellsPerSecond, int cells, uint64_t shareFifths) {
    if (cellsPerSecond == 0 || cells <= 0) return 0;
    return static_cast<uint64_t>(cells) * 1000000u * shareFifths / (cellsPerSecond * 5);
}

void LullFor(Terminal& terminal, uint64_t micros) {
    if (HeldToApply(terminal)) return;
    micros = std::min(micros, kLongestLullMicros);
    if (micros >= kShortestLullMicros) LullBeforeNextWait(terminal.port, Microseconds(terminal.port.clock) + micros);
}

void LullWhileCellsCome(Terminal& terminal, uint64_t cellsPerSecond, int cells, uint64_t shareFifths) {
    LullFor(terminal, CellsMicros(cellsPerSecond, cells, shareFifths));
}

// Cells of the next download frame still to be painted, once the host's painting
// has passed its header (before that, the length field may still be the last
// frame's, and a short last frame would be taken for a long one); 0 when no
// download frame is being painted.  The first frame, which the checking method is
// sensed from, follows the acknowledged first screen.
int DownloadCellsToCome(const TransferState& transfer) {
    const HostScreen& screen = transfer.terminal.screen;
    const uint8_t* top = screen.cells;
    bool methodKnown = transfer.frameType == FrameType::Data;
    bool firstFrame = transfer.frameType == FrameType::Closing && !transfer.IsUpload();
    bool painting = (methodKnown || firstFrame) && FrameTypeOf(top[0]) == FrameType::Data &&
                    top[1] == static_cast<uint8_t>(transfer.sequenceChar);
    if (!painting) return 0;
    DownloadHeader header = ReadDownloadHeader(transfer, top, methodKnown);
    if (screen.cursorCell < header.dataCell) return 0;
    return header.end - screen.cursorCell;
}

// A download frame is painted at the line's pace too.  Once its header is painted,
// the wait lulls through four fifths of the time that the rest of the frame, all
// but the margin that no answer waits for, needs at the fastest pace a frame of
// this transfer has been painted at.  The pace is that of this frame since its
// header was first seen painted, so that the host's pause before a frame does not
// slow it; the fastest one, since a pause within a frame would.  What arrives
// during a lull waits in the line's buffer, which a device keeps only so much of:
// a lull covers at most kMostUnreadCells cells.
constexpr int kMostUnreadCells = 512;
constexpr int kPaintedMarginCells = 16;   // the end of a frame, read as it comes

// paintPace: the frame's pace since its header was seen painted, no clock before.
void LullWhilePainted(TransferState& transfer, LinePace& paintPace, int cellsToCome) {
    const HostScreen& screen = transfer.terminal.screen;
    if (cellsToCome <= 0) {
        paintPace = {};
        return;
    }
    if (!paintPace.clock) paintPace = StartPace(transfer.clock, screen);
    if (PaceMeasured(screen, paintPace))
        transfer.paintCellsPerSecond = std::max(transfer.paintCellsPerSecond, CellsPerSecond(screen, paintPace));
    int cells = std::min(cellsToCome - kPaintedMarginCells, kMostUnreadCells);
    LullWhileCellsCome(transfer.terminal, transfer.paintCellsPerSecond, cells, kLullShareFifths);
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
    const TickClock* clock;
    uint32_t since;
    uint32_t ticks;   // 0: no limit
};

ProgressLimit StartProgressLimit(const TickClock& clock, const Settings& settings) {
    return {&clock, ReadTicks(clock), FrameTimeoutSeconds(settings) * kTicksPerSecond};
}

bool LimitPassed(const ProgressLimit& limit) {
    return limit.ticks != 0 && ElapsedTicks(limit.since, ReadTicks(*limit.clock)) >= limit.ticks;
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

// The frame wait's watch over the host's answer: the screen as the last key left
// it, and when the line last brought a byte.
struct AnswerWait {
    const TickClock& clock;
    ScreenMark mark;
    uint32_t quietSince;          // ticks: the last key, or the last byte since
    uint64_t quietSinceMicros;    // the same on the finer count, for the settle time
    unsigned shownSeconds = 0;    // the quiet seconds last shown
    bool damaged = false;         // a painted answer that shows no frame
};

void HeardByte(AnswerWait& answer) {
    answer.quietSince = ReadTicks(answer.clock);
    answer.quietSinceMicros = Microseconds(answer.clock);
}

// The frame wait's own mark, taken afresh for each key it presses itself: the
// transfer's mark (seen) stays that of the key the host answers, since a
// repaint is the same answer.  Nothing is read between a key and the wait that
// follows it, so the screen as the wait begins is the screen as the key went out.
void MarkKeyPressed(AnswerWait& answer, const HostScreen& screen) {
    MarkScreenSeen(answer.mark, screen);
    HeardByte(answer);
    answer.damaged = false;
}

uint32_t QuietTicks(const AnswerWait& answer) { return ElapsedTicks(answer.quietSince, ReadTicks(answer.clock)); }

// Microseconds of the settle time still to go, 0 once it has passed.
uint64_t SettleLeft(const AnswerWait& answer) {
    uint64_t quiet = Microseconds(answer.clock) - answer.quietSinceMicros;
    return quiet >= kSettleMicroseconds ? 0 : kSettleMicroseconds - quiet;
}

// Whole ticks that cover a time in microseconds (1193180 / 65536 ticks a second).
uint32_t TicksCovering(uint64_t micros) {
    constexpr uint64_t kTickMicros = 54925;
    return static_cast<uint32_t>((micros + kTickMicros - 1) / kTickMicros);
}

// How long the next pump may wait: until the silent period is over, until a
// damaged answer has settled, or until the next whole second to show.
uint32_t NextLookTicks(const AnswerWait& answer, uint32_t silentTicks) {
    uint32_t quiet = QuietTicks(answer);
    if (quiet >= silentTicks) return 0;
    uint32_t look = silentTicks - quiet;
    if (answer.damaged) look = std::min(look, TicksCovering(SettleLeft(answer)));
    uint32_t toNextSecond = kTicksPerSecond - quiet % kTicksPerSecond;
    return std::min(look, toNextSecond);
}

// The host answered with a screen that holds no frame, and the paint is over: it
// is asked for again now, as a retry of the frame, instead of after TIMEOUT=.
void AskForDamagedAnswerAgain(TransferState& transfer, AnswerWait& answer) {
    const HostScreen& screen = transfer.terminal.screen;
    auto quietMs = static_cast<unsigned>((Microseconds(transfer.clock) - answer.quietSinceMicros) / 1000);
    TraceNote(FormatMessage("The host's answer shows no frame after %u ms of quiet: REDISPLAY", quietMs));
    TraceScreen("NO FRAME", CellText(screen));
    RetryFrame(transfer);
    SendKeyWhole(transfer.terminal.port, transfer.settings.redisplayKey, "REDISP");
    MarkKeyPressed(answer, screen);
}

// Time and the message line follow a wait that hears nothing for a second or more.
void ShowQuiet(const TransferState& transfer, AnswerWait& answer) {
    unsigned seconds = QuietTicks(answer) / kTicksPerSecond;
    if (seconds == 0 || seconds == answer.shownSeconds) return;
    answer.shownSeconds = seconds;
    ReportFrameWait(transfer.report, transfer, seconds);
}

void EndQuiet(const TransferState& transfer, const AnswerWait& answer) {
    if (answer.shownSeconds != 0) ReportFrameWait(transfer.report, transfer, 0);
}

// The host's answer to typed text is read in lulls too: four fifths of what every
// answer so far has taken past the bytes already come (`got`), less a few bytes
// that are read as they come, so that the wait still wakes before the answer is
// complete.  It comes at the line's pace, which the echo may fall short of (a
// converter may echo typing more slowly than it paints the host's screen): the
// lull goes by the faster of the echo's pace and the pace an answer has come at.
// That one is measured on the first answer, which is read as it comes, from the
// first look at which its bytes were in, once enough of them have come since.
constexpr uint64_t kAnswerTailBytes = 4;
constexpr uint64_t kAnswerPaceBytes = 16;

// The first look at which bytes of the awaited answer were in: when, and from which
// count of received bytes; no time before.
struct AnswerArrival {
    uint64_t sinceMicros = 0;
    uint64_t fromTotal = 0;
};

uint64_t AnswerBytesPerSecond(const TransferState& transfer) {
    return std::max(transfer.echoCellsPerSecond, transfer.answerBytesPerSecond);
}

int AnswerBytesToLull(const TransferState& transfer, uint64_t got) {
    uint64_t fewest = transfer.fewestAnswerBytes;
    if (got + kAnswerTailBytes >= fewest) return 0;
    uint64_t bytes = (fewest - kAnswerTailBytes - got) * kLullShareFifths / 5;
    return static_cast<int>(std::min<uint64_t>(bytes, kScreenCells));
}

// A look at an answer to typed text, once the echo is in: the next wait lulls
// through more of it.
void LullThroughAnswer(TransferState& transfer, AnswerArrival& arrival) {
    uint64_t from = transfer.answerStartsAt;
    uint64_t total = transfer.terminal.history.total;
    if (from == 0 || total < from) return;
    if (arrival.sinceMicros == 0) arrival = {Microseconds(transfer.clock), total};
    LullWhileCellsCome(transfer.terminal, AnswerBytesPerSecond(transfer), AnswerBytesToLull(transfer, total - from),
                       kWholeShareFifths);
}

// A frame recognised after typed text: the bytes the host took to answer, when it
// answers an upload frame.  The host's first screen, which answers the typed
// command, is painted whole and says nothing of the frames' answers.
void NoteAnswerLength(TransferState& transfer, FrameType frame, const AnswerArrival& arrival) {
    uint64_t total = transfer.terminal.history.total;
    uint64_t from = std::exchange(transfer.answerStartsAt, 0);
    if (frame != FrameType::Prompt && frame != FrameType::Rejected) return;
    if (from == 0 || total <= from) return;
    // Until one answer is known, none is lulled through: the first is read as it comes.
    uint64_t bytes = total - arrival.fromTotal;
    uint64_t micros = Microseconds(transfer.clock) - arrival.sinceMicros;
    if (transfer.fewestAnswerBytes == 0 && arrival.sinceMicros != 0 && bytes >= kAnswerPaceBytes && micros != 0)
        transfer.answerBytesPerSecond = bytes * 1000000u / micros;
    uint64_t taken = total - from;
    if (transfer.fewestAnswerBytes == 0 || taken < transfer.fewestAnswerBytes) transfer.fewestAnswerBytes = taken;
}

// The host's first screen answers the typed command, and nothing tells how long
// it is, so no lull can be sure to end before it is complete.  Read as it comes
// it costs a wake-up a byte or two, about a hundred at 38400 baud; it is read in
// lulls of kFirstScreenLullBytes at the pace it has come at so far instead, never
// longer than kFirstScreenLullMicros, once kAnswerPaceBytes have shown that pace.
// Its acknowledgement may go out that much late, once a transfer.
constexpr uint64_t kFirstScreenLullBytes = 8;
constexpr uint64_t kFirstScreenLullMicros = 2000;

void LullThroughFirstScreen(TransferState& transfer, AnswerArrival& arrival) {
    if (transfer.frameType != FrameType::None) return;
    uint64_t total = transfer.terminal.history.total;
    uint64_t now = Microseconds(transfer.clock);
    if (arrival.sinceMicros == 0) arrival = {now, total};
    uint64_t bytes = total - arrival.fromTotal;
    uint64_t micros = now - arrival.sinceMicros;
    if (bytes < kAnswerPaceBytes || micros == 0) return;
    LullFor(transfer.terminal, std::min(kFirstScreenLullBytes * micros / bytes, kFirstScreenLullMicros));
}

}  // namespace

void WaitForFrame(TransferState& transfer, bool showBlockProgress) {
    Terminal& terminal = transfer.terminal;
    const Settings& settings = transfer.settings;
    const HostScreen& screen = terminal.screen;
    int16_t lastRow = 0;
    if (showBlockProgress) ReportBlockStatus(transfer.report, 0, 1);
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
    const uint32_t silentTicks = uint32_t{settings.timeoutSeconds} * kTicksPerSecond;
    AnswerWait answer{transfer.clock, {}, 0, 0};
    MarkKeyPressed(answer, screen);
    LinePace pace = StartPace(transfer.clock, screen);
    LinePace paintPace{};
    AnswerArrival answerArrival{};
    AnswerArrival firstScreenArrival{};
    ProgressLimit limit = StartProgressLimit(transfer.clock, settings);
    for (;;) {
        bool arrived = PumpReceivedTicks(terminal, NextLookTicks(answer, silentTicks));
        if (LimitPassed(limit)) {
            NoteLimitPassed(settings, "No frame recognised");
            FrameWaitTimedOut(terminal, waitStart, showsFrame);
        }
        if (arrived) {
            HeardByte(answer);
        } else if (QuietTicks(answer) >= silentTicks) {
            // A host that has said nothing for TIMEOUT= is slow, not wrong.
            if (remaining <= 1) FrameWaitTimedOut(terminal, waitStart, showsFrame);
            --remaining;
            SendKeyWhole(terminal.port, settings.redisplayKey, "REDISP");
            MarkKeyPressed(answer, screen);
        } else if (answer.damaged && SettleLeft(answer) == 0) {
            AskForDamagedAnswerAgain(transfer, answer);
        } else {
            // A look at a quiet line: the screen is as it was.
            ShowQuiet(transfer, answer);
            continue;
        }
        if (showBlockProgress && lastRow < screen.row && screen.row < kFrameEndRow) {
            ReportBlockStatus(transfer.report, static_cast<unsigned>(screen.row), kFrameEndRow - 1);
            lastRow = screen.row;
        }
        if (settings.xclockEnabled && !terminal.emulator.xclockCleared) {
            answer.damaged = false;   // the host is busy, or its clock has not been seen yet
            continue;
        }
        JudgeLearnedReadings(terminal, showsFrame);
        FrameType frame = RecognisedFrame(transfer, screen);
        if (frame == FrameType::None) {
            AwaitedFrames awaited{transfer.IsUpload(), static_cast<uint8_t>(transfer.sequenceChar)};
            answer.damaged = JudgeAnswer(answer.mark, screen, settings, awaited) == AnswerSeen::Painted;
            int cellsToCome = DownloadCellsToCome(transfer);
            GatherWhileSlow(terminal, pace, cellsToCome, kFrameMarginCells);
            LullWhilePainted(transfer, paintPace, cellsToCome);
            LullThroughAnswer(transfer, answerArrival);
            LullThroughFirstScreen(transfer, firstScreenArrival);
            continue;
        }
        EndQuiet(transfer, answer);
        NoteAnswerLength(transfer, frame, answerArrival);
        transfer.frameType = frame;
        if (frame != FrameType::Rejected) AdvanceSequence(transfer);
        return;
    }
}

// The echo of typed text comes back at the line's pace.  While the window is
// full, the wait lulls until the window can have room for a write of seven
// eighths of it (the time that echo needs at its pace), and one read then takes
// all that came.  A wake and a write cost about the same whatever they carry, so
// the fuller the write the better; the eighth still typed ahead (6 characters at
// PACING=50, 1.6 ms at 38400 baud) keeps the converter busy while the program
// wakes.  The wake count of the line is left alone, so that the typing changes no
// line setting.
int EchoCellsWanted(int pacing) { return pacing - pacing / 8; }

// The cells of echo that the next write waits for: as many as the window lets
// that write carry, less the room it has already.
int EchoCellsToCome(const HostScreen& screen, int mark, int pacing, int unsent) {
    int room = screen.cursorCell - mark;
    if (room < 0 || room > pacing || screen.row >= 24) return 0;   // a cursor the host moved: wake on any byte
    return std::min(unsent, EchoCellsWanted(pacing)) - room;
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
    // The echo's pace, from the first look at which the cursor had moved.
    std::optional<LinePace> echoPace;
    const int startCursor = screen.cursorCell;
    // The echo still to come at its pace, and after it as much of the host's answer.
    auto lullForEcho = [&](int cells, int answerBytes) {
        if (echoPace && PaceMeasured(screen, *echoPace)) transfer.echoCellsPerSecond = CellsPerSecond(screen, *echoPace);
        if (transfer.echoCellsPerSecond == 0) return;
        LullFor(terminal, CellsMicros(transfer.echoCellsPerSecond, cells, kWholeShareFifths) +
                              CellsMicros(AnswerBytesPerSecond(transfer), answerBytes, kWholeShareFifths));
    };
    ProgressLimit limit = StartProgressLimit(transfer.clock, settings);
    for (;;) {
        int cursor = screen.cursorCell;
        if (mark < cursor && cursor <= mark + pacing && screen.row < 24) {
            uint16_t chunk = static_cast<uint16_t>(std::min(cursor - mark, length - sent));
            if (chunk > 0) Send(port, text + sent, chunk, "CHUNK");
            if (std::exchange(transfer.progressDue, false)) ReportProgress(transfer);
            sent = static_cast<uint16_t>(sent + chunk);
            limit.since = ReadTicks(transfer.clock);
            mark += chunk;
            if (sent >= length) {
                MarkScreenSeen(transfer.seen, screen);
                SendKeyWhole(port, settings.enterKey, "ENDOFFRAME");
                if (showBlockProgress) ReportBlockStatus(transfer.report, 1, 1);
                // The host's answer follows the echo of what is still unechoed
                // and of ENTER: the next wait lulls through all of that echo at its
                // pace, and through the first part of the answer.
                int unechoed = mark + pacing - cursor;
                transfer.answerStartsAt = terminal.history.total + static_cast<uint64_t>(unechoed);
                lullForEcho(unechoed + settings.enterKey.count, AnswerBytesToLull(transfer, 0));
                return;
            }
            if (showBlockProgress && sent >= nextShow) {
                ReportBlockStatus(transfer.report, sent, length);
                while (nextShow < sent) nextShow = static_cast<uint16_t>(nextShow + step);
            }
        }
        lullForEcho(EchoCellsToCome(screen, mark, pacing, length - sent), 0);
        // A busy line that echoes nothing for long is treated like a silent one:
        // the frame is cut short, and the host's answer decides.
        bool arrived = PumpReceived(terminal, settings.timeoutSeconds);
        bool unanswered = arrived && LimitPassed(limit);
        if (unanswered) NoteLimitPassed(settings, "No echo of the typing");
        if (!arrived || unanswered) {
            LullBeforeNextWait(port, 0);
            static const uint8_t kJunkText[] = {'*', '*', '*'};
            MarkScreenSeen(transfer.seen, screen);
            Send(port, kJunkText, sizeof kJunkText, "JUNK");
            SendKeyWhole(port, settings.enterKey, "JUNK");
            return;
        }
        // All that one read brought is applied before the next write, so that the
        // write carries all the window allows.
        while (!AnswersOf(terminal).uploadBellSeen && HeldToApply(terminal) && PumpReceived(terminal, 0)) {
        }
        LullBeforeNextWait(port, 0);   // what no wait used up is not for the next one
        if (AnswersOf(terminal).uploadBellSeen) {
            AnswersOf(terminal).uploadBellSeen = false;   // the bell rule has pressed RESET and ENTER
            MarkScreenSeen(transfer.seen, screen);
            return;
        }
        if (!echoPace && screen.cursorCell != startCursor) echoPace = StartPace(transfer.clock, screen);
    }
}

void MarkScreenStale(Terminal& terminal, int column) {
    if (!terminal.settings.xclockEnabled) PutHostCell(terminal, static_cast<uint16_t>(column), '$');
}

// An empty key is still one send: the trace shows that the step was taken.
void SendKeyWhole(Port& port, const KeySequence& key, const char* label) {
    Send(port, key.bytes.data(), key.count, label);
}

void SendPreamble(Port& port, const Settings& settings) {
    if (settings.preamble.count == 0) return;
    SendKeyBytewise(port, settings.preamble, "PREAMBLE");
    HearLink(port, 30);
}

void SendMidamble(Port& port, const Settings& settings) {
    HearLink(port, kBeforeMidambleTicks);
    SendKeyBytewise(port, settings.midamble, "MIDAMBLE");
    HearLink(port, kAfterMidambleTicks);
}

namespace {

// What a wait between jobs saw of the line.
struct BetweenJobs {
    bool repainted = false;   // the host's screen changed from the mark
    bool settled = false;     // ... and the line was then quiet for the settle time
    uint64_t micros = 0;      // how long the wait took
};

// Reads the line for at most `ticks`, keeping the screen up to date, until the
// screen differs from the mark (at once when repainted is given) and the line
// has then been quiet for the settle time since `quietFrom`.
BetweenJobs WatchBetweenJobs(Terminal& terminal, const ScreenMark& mark, uint32_t ticks, bool repainted,
                             uint64_t quietFrom) {
    const uint32_t start = ReadTicks(terminal.port.clock);
    const uint64_t startMicros = Microseconds(terminal.port.clock);
    BetweenJobs seen{repainted, false, 0};
    uint64_t lastByte = quietFrom;
    for (;;) {
        uint64_t now = Microseconds(terminal.port.clock);
        if (seen.repainted && now - lastByte >= kSettleMicroseconds) {
            seen.settled = true;
            break;
        }
        uint32_t elapsed = ElapsedTicks(start, ReadTicks(terminal.port.clock));
        if (elapsed >= ticks) break;
        uint32_t look = ticks - elapsed;
        if (seen.repainted) look = std::min(look, TicksCovering(kSettleMicroseconds - (now - lastByte)));
        if (PumpReceivedTicks(terminal, look)) {
            lastByte = Microseconds(terminal.port.clock);
            seen.repainted = seen.repainted || IsHostAnswer(mark, terminal.screen);
        }
    }
    seen.micros = Microseconds(terminal.port.clock) - startMicros;
    return seen;
}

unsigned Milliseconds(uint64_t micros) { return static_cast<unsigned>(micros / 1000); }

// ADAPTIVE=Y: the waits around MIDAMBLE= end when the host is back.  The first
// ends once the host's screen, as the last transfer's final acknowledgement left
// it, has been repainted and the line has then been quiet for the settle time,
// never later than its 20 ticks; the second once MIDAMBLE='s answer has been quiet
// as long (at once for an empty MIDAMBLE=), never later than its 10 ticks.  A host
// that has not repainted in 20 ticks gets both waits whole.
void SendMidambleWatchingTheLine(Terminal& terminal) {
    Port& port = terminal.port;
    const KeySequence& midamble = terminal.settings.midamble;
    ScreenMark finalAck;
    MarkScreenSeen(finalAck, terminal.screen);
    BetweenJobs before = WatchBetweenJobs(terminal, finalAck, kBeforeMidambleTicks, false, Microseconds(terminal.port.clock));
    SendKeyBytewise(port, midamble, "MIDAMBLE");
    if (!before.repainted) {
        TraceNote(FormatMessage("Wait between jobs (ADAPTIVE=): %u ms without a repaint of the host's screen; "
                                "the waits of MIDAMBLE= whole", Milliseconds(before.micros)));
        HearLink(port, kAfterMidambleTicks);
        return;
    }
    BetweenJobs after;
    if (midamble.count > 0)
        after = WatchBetweenJobs(terminal, finalAck, kAfterMidambleTicks, true, Microseconds(terminal.port.clock));
    TraceNote(FormatMessage("Wait between jobs (ADAPTIVE=): %u ms, the host's screen repainted%s; "
                            "after MIDAMBLE= %u ms%s", Milliseconds(before.micros),
                            before.settled ? " and quiet" : ", not yet quiet at the limit",
                            Milliseconds(after.micros), midamble.count == 0 || after.settled ? "" : ", the limit"));
}

}  // namespace

void IssueTransferCommand(TransferState& transfer) {
    Terminal& terminal = transfer.terminal;
    const Settings& settings = transfer.settings;
    if (transfer.runState.transfersDone == 0) {
        SendPreamble(terminal.port, terminal.settings);
    } else if (settings.adaptiveFrames) {
        SendMidambleWatchingTheLine(terminal);
    } else {
        SendMidamble(terminal.port, terminal.settings);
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
            WaitTicks(transfer.clock, 1);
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

void SendPostamble(Port& port, const Settings& settings) {
    if (settings.postamble.count == 0 || ClosingSendsOver(port)) return;
    HearLink(port, 50);
    SendKeyBytewise(port, settings.postamble, "POSTAMBLE");
}

}  // namespace tavro
