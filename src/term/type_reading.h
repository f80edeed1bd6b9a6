// A reading of the converter's bytes in the sequences of one terminal type: a
// plain Terminal of that type, for judging which type the converter paints for.
// Its duties go to its tally: it sends and traces nothing, and what the type
// would have answered (FTTERM/3101's reports, the bell) is kept with the position
// in the stream where it fell due.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "term/terminal_types.h"

namespace tavro {

// What a terminal owes the converter at a point of the stream.
struct TerminalAnswer {
    uint64_t position;   // stream bytes read when it fell due
    uint8_t bytes[8];    // a reply sent a byte at a time
    uint8_t count;       // 0: the bell
    const char* label;
};

// What a reading keeps of the bytes it read.
struct ReadingTally {
    uint64_t position = 0;      // stream bytes read
    uint32_t escapes = 0;       // ESC bytes read
    uint32_t understood = 0;    // escape sequences its parser understood
    // ESC bytes read less those: the sequences not understood, and the ESC bytes
    // that another sequence took in as parameters or text, so that a parser that
    // swallows what follows it gets no credit for it.
    uint32_t unknown = 0;
    std::vector<TerminalAnswer> answers;   // not yet given
};

// Where a reading starts: a terminal's screen and parse state at a point of the stream.
struct TerminalSnapshot {
    HostScreen screen;
    EmulatorState emulator;
    uint64_t position;
};

// The terminal as it stands, at the stream position of the next byte it consumes.
TerminalSnapshot SnapshotOf(const Terminal& terminal);
// A blank screen with the cursor home, at the start of a stream.
TerminalSnapshot BlankSnapshot();

struct TypeReading {
    Terminal terminal;
    ReadingTally tally;

    // A terminal of the type that reads on from `start`, with the settings of `of`.
    TypeReading(const Terminal& of, const TerminalType& type, const TerminalSnapshot& start);
    TypeReading(const TypeReading&) = delete;
    TypeReading& operator=(const TypeReading&) = delete;
};

// Reads the bytes, which continue the stream at the reading's position.  A
// sequence that the bytes end inside is left unread, with nothing of it done,
// so that a later read with more bytes completes it.  Returns the bytes read.
size_t ReadAlong(TypeReading& reading, std::span<const uint8_t> bytes);

// The terminal takes over the reading: screen and cursor (through the WATCH=
// mirror), and the parse state.
void AdoptReading(Terminal& terminal, const TypeReading& reading);

// Two readings that leave the same screen, cursor and parse state, with the same
// answers still to be given.
bool SameReading(const TypeReading& a, const TypeReading& b);

}  // namespace tavro
