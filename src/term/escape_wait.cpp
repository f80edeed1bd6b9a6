// The shared wait/consume contract of the escape parsers.
#include "term/escape_wait.h"
#include "term/terminal.h"

#include <algorithm>

#include "port/receive_buffer.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"

namespace tavro {

namespace {

// A sequence is looked up by the byte after ESC, run through its table row and consumed once, at
// the end. When a wait comes up short the buffer is left as it is and the same bytes are parsed
// again later, so an action has to make its waits before it touches the screen. The position of a
// wait within the reading ties it to its expired flag, which is why every reading must ask for its
// waits in the same order.
constexpr int16_t kAddressBias = 32;

const EscapeRow* FindRow(std::span<const EscapeRow> table, uint8_t second) {
    for (const EscapeRow& row : table)
        if (row.second == second) return &row;
    return nullptr;
}

}  // namespace

bool WaitHeld(Terminal& terminal, uint16_t count, uint16_t seconds) {
    EscapeProgress& progress = terminal.escape;
    ReceiveBuffer& received = terminal.received;
    // Wait 0 is the one DecodeEscape makes for the byte after ESC, so a row's own wait is number
    // 1.
    uint8_t wait = progress.waitsMade++;
    // Expiry is tested before the count: a wait that ran out stays failed even if its bytes have
    // arrived since. Once one wait is pending, later ones in the same reading fail too and leave
    // it as the pending one.
    if (progress.waiting || progress.expired[wait]) {
        received.examined = received.held;
        return false;
    }
    if (received.held >= count) {
        // With 10 bytes held and a count of 4, the closing ConsumeReceived takes 4 and leaves 6
        // for the next decoding.
        received.examined = count;
        return true;
    }
    progress.waiting = true;
    progress.pending = wait;
    progress.awaited = EscapeWait{count, seconds};
    received.examined = received.held;
    return false;
}

bool EscapeWaiting(const Terminal& terminal) { return terminal.escape.waiting; }

uint8_t HeldByte(Terminal& terminal, uint16_t index) { return terminal.received.bytes[index]; }

int16_t AddressByte(Terminal& terminal, uint16_t index) {
    // A space gives 0 and '!' gives 1; a byte below 32 gives a negative position, which MoveCursor
    // accepts.
    return static_cast<int16_t>(HeldByte(terminal, index) - kAddressBias);
}

const char* RunEscapeRow(Terminal& terminal, const EscapeRow& row) {
    if (row.waitFor > 0 && !WaitHeld(terminal, row.waitFor, row.seconds))
        return row.timeoutLabel ? row.timeoutLabel : row.label;
    const char* label = row.label;
    if (row.action) row.action(terminal, label);
    return label;
}

void RunEscapeTable(Terminal& terminal, std::span<const EscapeRow> table) {
    const EscapeRow* row = FindRow(table, HeldByte(terminal, 1));
    if (!row) NoteUnknownSequence(terminal);
    const char* label = row ? RunEscapeRow(terminal, *row) : kJunk;
    // Consuming resets the escape progress and drops the bytes, so it must not happen while the
    // sequence still has to be read again.
    if (!EscapeWaiting(terminal)) ConsumeReceived(terminal, 0, label);
}

void NoteUnknownSequence(Terminal& terminal) {
    // A sequence put off is parsed again from its start, and counting it now would count it twice.
    if (!EscapeWaiting(terminal)) ++terminal.sequencesNotUnderstood;
}

void AnswerConverter(Terminal& terminal, const uint8_t* bytes, uint8_t count, const char* label) {
    terminal.duties.Reply(terminal.duties.context, bytes, count, label);
}

void MoveCursorBy(Terminal& terminal, int columns, int rows) {
    MoveCursor(terminal, static_cast<int16_t>(terminal.screen.column + columns), static_cast<int16_t>(terminal.screen.row + rows));
}

void CursorUp(Terminal& terminal, const char*&) { MoveCursorBy(terminal, 0, -1); }
void CursorDown(Terminal& terminal, const char*&) { MoveCursorBy(terminal, 0, 1); }
void CursorRight(Terminal& terminal, const char*&) { MoveCursorBy(terminal, 1, 0); }
void CursorLeft(Terminal& terminal, const char*&) { MoveCursorBy(terminal, -1, 0); }
void CursorHome(Terminal& terminal, const char*&) { MoveCursor(terminal, 0, 0); }
void EraseScreen(Terminal& terminal, const char*&) { ClearScreen(terminal); }
void EraseToEndOfLine(Terminal& terminal, const char*&) { ClearToEndOfLine(terminal); }
void EraseToEndOfScreen(Terminal& terminal, const char*&) { ClearToEndOfScreen(terminal); }
// The row comes first on the line: ESC Y % ( moves to row 5, column 8.
void AddressRowColumn(Terminal& terminal, const char*&) { MoveCursor(terminal, AddressByte(terminal, 3), AddressByte(terminal, 2)); }

}  // namespace tavro
