// Receive pump: bytes from the port into the host screen, one step per call.
//
// The terminal's ReceiveBuffer is filled only by the port driver's WaitForBytes
// and emptied only by ConsumeReceived.  Each PumpReceived applies at most one run
// of plain characters and hands at most one escape sequence to the parser of
// the configured terminal type; whatever is left stays held for the next call.
#pragma once
#include <cstdint>

#include "port/receive_buffer.h"

constexpr uint8_t kEsc = 0x1B;

struct EmulatorState {
    bool justWrapped;      // the last printable started a new row by wrapping
    uint8_t bellCount;     // bells acted on in the run; the tenth is fatal
    bool uploadBellSeen;   // read and cleared by the typing of a frame
    bool xclockShown;      // the XCLOCK= scan character is in its cell
    bool xclockCleared;    // ... and has gone away since
    int16_t savedColumn;   // VT100 ESC 7 / ESC 8
    int16_t savedRow;
};

struct Terminal;

// Waits up to `seconds` for bytes and applies what is held; false when nothing
// (nothing new, while the terminal type is learned) arrived in time.
bool PumpReceived(Terminal& terminal, uint16_t seconds);
// The same for at most `ticks`: the frame wait's shorter looks at a quiet line.
bool PumpReceivedTicks(Terminal& terminal, uint32_t ticks);
// Removes count bytes (0: the examined ones) from the front and traces them.
void ConsumeReceived(Terminal& terminal, uint16_t count, const char* label);
void HandleHostChar(Terminal& terminal, uint8_t c);
// The plain characters held before the first ESC, applied and consumed.
void ApplyHeldPlainRun(Terminal& terminal);
void DispatchEscape(Terminal& terminal);   // the buffer begins with ESC
// What the converter's bell calls for: RESET, then ENTER (upload) or REDISPLAY
// (download); the tenth bell of a run ends it.  A scratch terminal keeps it.
void RingBell(Terminal& terminal);

// Test hook: sees every consumption as it is traced (Terminal::observer).
using ConsumeObserver = void (*)(uint16_t count, const uint8_t* bytes, const char* label);
