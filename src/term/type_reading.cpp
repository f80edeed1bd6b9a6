// Type readings: the run's parsers on plain terminals of their own, fed a copy
// of the bytes the line brought.
#include "term/type_reading.h"

#include <algorithm>
#include <cstring>

#include "port/receive_buffer.h"

namespace tavro {

namespace {

void KeepReply(void* context, const uint8_t* bytes, uint8_t count, const char* label) {
    ReadingTally& tally = *static_cast<ReadingTally*>(context);
    TerminalAnswer answer{tally.position, {}, count, label};
    std::copy_n(bytes, std::min<uint8_t>(count, sizeof answer.bytes), answer.bytes);
    tally.answers.push_back(answer);
}

void KeepBell(void* context) {
    ReadingTally& tally = *static_cast<ReadingTally*>(context);
    tally.answers.push_back(TerminalAnswer{tally.position, {}, 0, "bell"});
}

void TraceNothing(void*, uint16_t, const uint8_t*, const char*) {}

// Where no converter puts the cursor: beyond the 25 rows, or left of the first
// column or right of the 80th (column 80 is where the last printable of a row
// leaves it).
bool CursorOffScreen(const HostScreen& screen) {
    return screen.column < 0 || screen.column > kScreenColumns || screen.row < 0 || screen.row >= kScreenRows;
}

// One escape sequence; false, with nothing of it done, when the bytes end inside
// it.  A sequence that leaves the cursor off the screen was not understood
// either: misread parameters of another type's sequence do that.
bool ReadEscape(TypeReading& reading) {
    Terminal& terminal = reading.terminal;
    uint32_t misread = terminal.sequencesNotUnderstood;
    if (!DecodeEscape(terminal)) return false;
    if (terminal.sequencesNotUnderstood == misread && !CursorOffScreen(terminal.screen)) ++reading.tally.understood;
    return true;
}

}  // namespace

TerminalSnapshot SnapshotOf(const Terminal& terminal) {
    TerminalSnapshot snapshot{terminal.screen, terminal.emulator, terminal.history.total};
    snapshot.screen.mirror = false;
    return snapshot;
}

TerminalSnapshot BlankSnapshot() { return {BlankHostScreen(), EmulatorState{}, 0}; }

TypeReading::TypeReading(const Terminal& of, const TerminalType& type, const TerminalSnapshot& start)
    : terminal(of.port, of.settings, of.runState, of.reports) {
    terminal.screen = start.screen;
    terminal.screen.mirror = false;
    terminal.emulator = start.emulator;
    terminal.type = &type;
    terminal.duties = ConverterDuties{&tally, KeepReply, KeepBell, TraceNothing};
    tally.position = start.position;
}

size_t ReadAlong(TypeReading& reading, std::span<const uint8_t> bytes) {
    ReceiveBuffer& buffer = reading.terminal.received;
    ReadingTally& tally = reading.tally;
    size_t read = 0;
    size_t offered = 0;
    for (;;) {
        offered += FeedReceived(reading.terminal, bytes.subspan(offered));
        if (buffer.held == 0) break;
        uint16_t held = buffer.held;
        // One thing a step, the buffer topped up between: a run of plain
        // characters never leaves an escape sequence short of its bytes.
        if (buffer.bytes[0] != kEsc) {
            ApplyHeldPlainRun(reading.terminal);
        } else if (!ReadEscape(reading)) {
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
    reading.terminal.escape = EscapeProgress{};
    return read;
}

void AdoptReading(Terminal& terminal, const TypeReading& reading) {
    TakeOverScreen(terminal, reading.terminal.screen);
    terminal.emulator.justWrapped = reading.terminal.emulator.justWrapped;
    terminal.emulator.savedColumn = reading.terminal.emulator.savedColumn;
    terminal.emulator.savedRow = reading.terminal.emulator.savedRow;
}

namespace {

bool SameAnswer(const TerminalAnswer& a, const TerminalAnswer& b) {
    return a.position == b.position && a.count == b.count && std::memcmp(a.bytes, b.bytes, a.count) == 0;
}

}  // namespace

bool SameReading(const TypeReading& a, const TypeReading& b) {
    const Terminal& x = a.terminal;
    const Terminal& y = b.terminal;
    return std::memcmp(x.screen.cells, y.screen.cells, kScreenCells) == 0 && x.screen.column == y.screen.column &&
           x.screen.row == y.screen.row && x.emulator.justWrapped == y.emulator.justWrapped &&
           x.emulator.savedColumn == y.emulator.savedColumn && x.emulator.savedRow == y.emulator.savedRow &&
           std::equal(a.tally.answers.begin(), a.tally.answers.end(), b.tally.answers.begin(), b.tally.answers.end(),
                      SameAnswer);
}

}  // namespace tavro
