// What the five escape parsers share: the table row, the bounded wait and the
// single consumption at the end of every sequence, and the byte-by-byte replies.
//
// Contract: on entry the ReceiveBuffer begins with ESC, holds at least two
// bytes and `examined` is 2.  A parser asks with WaitHeld for the total length
// it needs, changes the host screen only through its operations, and ends with
// exactly one ConsumeReceived(0, label): the bytes of its last successful wait,
// or everything held when that wait timed out.
//
// The parser never waits itself.  A WaitHeld for bytes not yet held leaves the
// sequence unread, with nothing of it done, and records what it waits for (the
// EscapeProgress); the caller's pump waits for them and reads the sequence again
// from its start, or, when the wait runs out, expires it, and the next reading
// takes that wait as timed out.  A reading thus makes the same waits, in the same
// order, with the same outcomes as a parser that waited in place.
#pragma once
#include <cstdint>
#include <span>

#include "term/receive_pump.h"

namespace tavro {

struct Terminal;

// An action may rename the trace label of its sequence.
using EscapeAction = void (*)(Terminal& terminal, const char*& label);

struct EscapeRow {
    uint8_t second;            // the byte after ESC
    uint8_t waitFor;           // bytes to hold, ESC included, before acting; 0: act at once
    uint8_t seconds;           // how long to wait for them
    EscapeAction action;       // nullptr: recognised and ignored
    const char* label;
    const char* timeoutLabel;  // when the wait times out; nullptr: label
};

constexpr char kJunk[] = "junk";


// Looks up the second byte held, runs its row and consumes the sequence;
// an unknown second byte consumes the two bytes as "junk".
void RunEscapeTable(Terminal& terminal, std::span<const EscapeRow> table);
// Waits for the row's bytes and acts on them; returns the label to consume under.
const char* RunEscapeRow(Terminal& terminal, const EscapeRow& row);

// True when `count` bytes are held, false when the wait for them timed out or
// the sequence has to wait for them (EscapeWaiting); sets `examined` either way.
bool WaitHeld(Terminal& terminal, uint16_t count, uint16_t seconds);
// The reading in hand came up short: whatever a parser would do next is left undone.
bool EscapeWaiting(const Terminal& terminal);
// Held byte i, which the caller has waited for.
uint8_t HeldByte(Terminal& terminal, uint16_t index);
// A row or column carried as its value plus 32.
int16_t AddressByte(Terminal& terminal, uint16_t index);

// A sequence that the parser of the type in use does not understand: an unknown
// second byte, control sequence or count: counted in sequencesNotUnderstood.
void NoteUnknownSequence(Terminal& terminal);
// A reply to the converter, handed to the terminal's duties.
void AnswerConverter(Terminal& terminal, const uint8_t* bytes, uint8_t count, const char* label);

// MoveCursor relative to the cursor, in the cursor's 16-bit arithmetic.
void MoveCursorBy(Terminal& terminal, int columns, int rows);

// Actions that several tables share.
void CursorUp(Terminal& terminal, const char*&);
void CursorDown(Terminal& terminal, const char*&);
void CursorRight(Terminal& terminal, const char*&);
void CursorLeft(Terminal& terminal, const char*&);
void CursorHome(Terminal& terminal, const char*&);
void EraseScreen(Terminal& terminal, const char*&);          // the cursor stays
void EraseToEndOfLine(Terminal& terminal, const char*&);
void EraseToEndOfScreen(Terminal& terminal, const char*&);
void AddressRowColumn(Terminal& terminal, const char*&);     // ESC x r c: row and column biased by 32

}  // namespace tavro
