// The decoder: the bytes held into the host screen, one step per call.
//
// The terminal's ReceiveBuffer is filled by whoever reads the line (the
// transfer's pump, xfer/line_pump.h) and emptied only by ConsumeReceived.  Each
// DecodeHeld applies at most one run of plain characters and hands at most one
// escape sequence to the parser of the terminal type in use; whatever is left
// stays held for the next call.  Nothing here reads the line or waits.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

#include "port/receive_buffer.h"

namespace tavro {

constexpr uint8_t kEsc = 0x1B;

struct EmulatorState {
    bool justWrapped;      // the last printable started a new row by wrapping
    bool xclockShown;      // the XCLOCK= scan character is in its cell
    bool xclockCleared;    // ... and has gone away since
    int16_t savedColumn;   // VT100 ESC 7 / ESC 8
    int16_t savedRow;
};

// A wait for the sequence's bytes: `count` held, ESC included, within `seconds`
// of the moment it is asked for.
struct EscapeWait {
    uint16_t count;
    uint16_t seconds;
};

// How far the reading of the sequence at the front of the held bytes has come.
// The longest sequence, TV950's status text, makes 81 waits; the set of expired
// ones has a place for every count of waits the reading can make.
constexpr uint16_t kMaxEscapeWaits = 256;
struct EscapeProgress {
    uint8_t waitsMade;                        // by the reading in hand
    bool waiting;                             // the reading in hand came up short of bytes
    uint8_t pending;                          // which wait it came up short at
    EscapeWait awaited;                       // ... and what that wait asks for
    std::bitset<kMaxEscapeWaits> expired;     // the waits of earlier readings that timed out
};

// Where what the terminal owes goes, in the moment it falls due: a reply the
// converter asked for (FTTERM/3101's cursor and status reports), to be sent a
// byte at a time; the bell, whose meaning the reader of the line decides; and the
// bytes each step consumed, under their label, for the trace.  Whoever reads for
// the terminal fills the table with its context.
struct ConverterDuties {
    void* context;
    void (*Reply)(void* context, const uint8_t* bytes, uint8_t count, const char* label);
    void (*Bell)(void* context);
    void (*Consumed)(void* context, uint16_t count, const uint8_t* bytes, const char* label);
};

struct Terminal;

// Takes as many of the bytes into the held ones as there is room for; returns
// how many it took.  Nothing is decoded yet.
size_t FeedReceived(Terminal& terminal, std::span<const uint8_t> bytes);
// One step over the held bytes: the plain characters before the first ESC, then
// the escape sequence there.  False when that sequence needs bytes not yet held:
// nothing of it is done, and AwaitedBytes says what it waits for; the caller
// waits for them and calls again, or calls ExpireAwaited when the wait runs out.
bool DecodeHeld(Terminal& terminal);
// What the sequence that DecodeHeld left waiting asks for.
EscapeWait AwaitedBytes(const Terminal& terminal);
// The wait AwaitedBytes named timed out: the next reading takes it so.
void ExpireAwaited(Terminal& terminal);
// The XCLOCK= scan character's cell, watched after every step.
void WatchXclock(Terminal& terminal);
// Removes count bytes (0: the examined ones) from the front, remembers them and
// hands them to the duties' Consumed.
void ConsumeReceived(Terminal& terminal, uint16_t count, const char* label);
void HandleHostChar(Terminal& terminal, uint8_t c);
// The plain characters held before the first ESC, applied and consumed.
void ApplyHeldPlainRun(Terminal& terminal);
// Reads the escape sequence at the front of the buffer; false, with nothing of it
// done, when it waits for bytes.
bool DecodeEscape(Terminal& terminal);
// The converter's bell, handed to the terminal's duties.
void RingBell(Terminal& terminal);

// Test hook: sees every consumption as it is traced (Terminal::observer); the
// test that fills it owns what its context names.
struct ConsumeObserver {
    void* context = nullptr;
    void (*Seen)(void* context, uint16_t count, const uint8_t* bytes, const char* label) = nullptr;
};

}  // namespace tavro
