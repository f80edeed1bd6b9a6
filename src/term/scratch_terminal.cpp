// Scratch terminals: the run's parsers on a terminal object of their own, fed
// from a copy of the bytes instead of the line.
#include "term/scratch_terminal.h"

#include <algorithm>
#include <cstring>

#include "core/reports.h"
#include "port/port_driver.h"
#include "port/receive_buffer.h"

namespace {

// A scratch port waits for nothing: the bytes its buffer holds are all there are.
bool ScratchWait(Port&, ReceiveBuffer& buffer, uint16_t count, uint16_t) {
    if (buffer.held >= count) {
        buffer.examined = count;
        return true;
    }
    buffer.examined = buffer.held;
    return false;
}

bool ScratchWaitTicks(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t) {
    return ScratchWait(port, buffer, count, 0);
}

void NoLinkStep(Port&) {}
void SendNothing(Port&, uint16_t, const uint8_t*, const char*) {}

constexpr PortDriver kScratchPort{NoLinkStep, NoLinkStep, SendNothing, ScratchWait, ScratchWaitTicks};

// Where no converter puts the cursor: beyond the 25 rows, or left of the first
// column or right of the 80th (column 80 is where the last printable of a row
// leaves it).
bool CursorOffScreen(const HostScreen& screen) {
    return screen.column < 0 || screen.column > kScreenColumns || screen.row < 0 || screen.row >= kScreenRows;
}

// One escape sequence; false, with nothing of it done, when the bytes end inside
// it.  A sequence that leaves the cursor off the screen was not understood
// either: misread parameters of another type's sequence do that.
bool ReadEscape(ScratchTerminal& scratch) {
    Terminal& terminal = scratch.terminal;
    ScratchTally& tally = scratch.tally;
    const HostScreen screen = terminal.screen;
    const EmulatorState emulator = terminal.emulator;
    const size_t answers = tally.answers.size();
    tally.misread = false;
    if (DecodeEscape(terminal)) {
        if (!tally.misread && !CursorOffScreen(terminal.screen)) ++tally.understood;
        return true;
    }
    terminal.screen = screen;
    terminal.emulator = emulator;
    tally.answers.resize(answers);
    return false;
}

}  // namespace

TerminalSnapshot SnapshotOf(const Terminal& terminal) {
    TerminalSnapshot snapshot{terminal.screen, terminal.emulator, terminal.history.total};
    snapshot.screen.mirror = false;
    return snapshot;
}

TerminalSnapshot BlankSnapshot() { return {BlankHostScreen(), EmulatorState{}, 0}; }

ScratchTerminal::ScratchTerminal(const Terminal& of, const TerminalType& type, const TerminalSnapshot& start)
    : port(of.settings, of.port.runState, kSilentReports), terminal(port) {
    port.driver = kScratchPort;
    terminal.screen = start.screen;
    terminal.screen.mirror = false;
    terminal.emulator = start.emulator;
    terminal.type = &type;
    terminal.scratch = &tally;
    tally.position = start.position;
}

size_t ReadOnScratch(ScratchTerminal& scratch, std::span<const uint8_t> bytes) {
    ReceiveBuffer& buffer = scratch.terminal.received;
    ScratchTally& tally = scratch.tally;
    size_t read = 0;
    size_t offered = 0;
    for (;;) {
        offered += FeedReceived(scratch.terminal, bytes.subspan(offered));
        if (buffer.held == 0) break;
        uint16_t held = buffer.held;
        // One thing a step, the buffer topped up between: a run of plain
        // characters never leaves an escape sequence short of its bytes.
        if (buffer.bytes[0] != kEsc) {
            ApplyHeldPlainRun(scratch.terminal);
        } else if (!ReadEscape(scratch)) {
            break;
        }
        size_t step = held - buffer.held;
        tally.escapes += static_cast<uint32_t>(std::count(bytes.begin() + read, bytes.begin() + read + step, kEsc));
        tally.unknown = tally.escapes - tally.understood;
        tally.position += step;
        read += step;
    }
    // What is left unread goes: the next read begins with it.
    buffer.held = 0;
    scratch.terminal.escape = EscapeProgress{};
    return read;
}

void AdoptScratch(Terminal& terminal, const ScratchTerminal& scratch) {
    TakeOverScreen(terminal, scratch.terminal.screen);
    terminal.emulator.justWrapped = scratch.terminal.emulator.justWrapped;
    terminal.emulator.savedColumn = scratch.terminal.emulator.savedColumn;
    terminal.emulator.savedRow = scratch.terminal.emulator.savedRow;
}

namespace {

bool SameAnswer(const TerminalAnswer& a, const TerminalAnswer& b) {
    return a.position == b.position && a.count == b.count && std::memcmp(a.bytes, b.bytes, a.count) == 0;
}

}  // namespace

bool SameReading(const ScratchTerminal& a, const ScratchTerminal& b) {
    const Terminal& x = a.terminal;
    const Terminal& y = b.terminal;
    return std::memcmp(x.screen.cells, y.screen.cells, kScreenCells) == 0 && x.screen.column == y.screen.column &&
           x.screen.row == y.screen.row && x.emulator.justWrapped == y.emulator.justWrapped &&
           x.emulator.savedColumn == y.emulator.savedColumn && x.emulator.savedRow == y.emulator.savedRow &&
           std::equal(a.tally.answers.begin(), a.tally.answers.end(), b.tally.answers.begin(), b.tally.answers.end(),
                      SameAnswer);
}
