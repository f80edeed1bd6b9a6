// TV950/PC3270: cursor addressing, relative moves and clears by escape
// sequences and by some control characters.
#include "term/escape_wait.h"
#include "term/terminal.h"
#include "term/host_screen.h"
#include "term/parsers.h"

namespace tavro {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint16_t kStatusFirst = 3;
constexpr uint16_t kStatusLast = 82;   // ESC, f and up to 80 bytes of text
constexpr uint16_t kStatusByteSeconds = 2;

// Index 2 is the byte after ESC and the command character; the other coordinate is passed back
// unchanged.
void SetLine(Terminal& terminal, const char*&) { MoveCursor(terminal, terminal.screen.column, AddressByte(terminal, 2)); }
void SetColumn(Terminal& terminal, const char*&) { MoveCursor(terminal, AddressByte(terminal, 2), terminal.screen.row); }

// The status-line text up to its CR is not shown anywhere.
void SkipStatusText(Terminal& terminal, const char*&) {
    // k counts held bytes with ESC included, so the byte just waited for is at index k - 1: k = 3
    // looks at index 2, the first after ESC f. The wait stands first in the condition because the
    // byte may be read only once it is held. An unmet wait, a CR or the 80th byte ends the loop.
    for (uint16_t k = kStatusFirst; k <= kStatusLast; ++k)
        if (!WaitHeld(terminal, k, kStatusByteSeconds) || HeldByte(terminal, static_cast<uint16_t>(k - 1)) == kCr) return;
}

constexpr EscapeRow kTv950Table[] = {
    {'!', 3, 3, nullptr, kJunk, nullptr},
    {'.', 3, 3, nullptr, kJunk, nullptr},
    {'Z', 3, 3, nullptr, kJunk, nullptr},
    {'\\', 3, 3, nullptr, kJunk, nullptr},
    {'e', 3, 3, nullptr, kJunk, nullptr},
    {'-', 5, 4, nullptr, kJunk, nullptr},
    {'x', 5, 4, nullptr, kJunk, nullptr},
    {'*', 0, 0, EraseScreen, "cls", nullptr},
    {':', 0, 0, EraseScreen, "cls", nullptr},
    {'=', 4, 5, AddressRowColumn, "gotoxy", nullptr},
    {'T', 0, 0, EraseToEndOfLine, "cleoln", nullptr},
    {'t', 0, 0, EraseToEndOfLine, "cleoln", nullptr},
    {'Y', 0, 0, EraseToEndOfScreen, "cleos", nullptr},
    {'y', 0, 0, EraseToEndOfScreen, "cleos", nullptr},
    {'[', 3, 4, SetLine, "setline", nullptr},
    {']', 3, 4, SetColumn, "setcol", nullptr},
    {'f', 0, 0, SkipStatusText, "status", nullptr},
    {'j', 0, 0, CursorUp, "reverse lf", nullptr},
};

// The two steps are column, then row: 0, -1 is one row up.
void VtUp(Terminal& terminal) { MoveCursorBy(terminal, 0, -1); }
void FfRight(Terminal& terminal) { MoveCursorBy(terminal, 1, 0); }
void NakDown(Terminal& terminal) { MoveCursorBy(terminal, 0, 1); }
// Goes home itself, whatever eraseMovesHome says in the type's row (false for this type).
void SubClear(Terminal& terminal) {
    ClearScreen(terminal);
    MoveCursor(terminal, 0, 0);
}

struct ControlRow {
    uint8_t byte;
    void (*action)(Terminal& terminal);
};

constexpr ControlRow kTv950Controls[] = {
    {0x0B, VtUp},
    {0x0C, FfRight},
    {0x15, NakDown},
    {0x1A, SubClear},
};

}  // namespace

void ParseTv950Escape(Terminal& terminal) { RunEscapeTable(terminal, kTv950Table); }

// The loop does not stop at a match, so each byte may have only one row here. A control character
// without a row does nothing.
void HandleTv950Control(Terminal& terminal, uint8_t c) {
    for (const ControlRow& row : kTv950Controls)
        if (row.byte == c) row.action(terminal);
}

std::span<const EscapeRow> Tv950EscapeTable() { return kTv950Table; }

}  // namespace tavro
