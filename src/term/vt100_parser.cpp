// VT100 and ANSI: cursor addressing, relative moves, clears and the saved
// cursor; everything else a converter may send is consumed whole and ignored,
// and nothing is ever sent back.
#include "term/escape_wait.h"
#include "term/terminal.h"
#include "term/host_screen.h"
#include "term/parsers.h"
#include "term/receive_pump.h"

namespace tavro {

namespace {

constexpr uint8_t kCsiFirstIndex = 2;     // the byte after "["
constexpr uint8_t kCsiByteLimit = 20;     // a sequence ends within its first 20 bytes
constexpr uint16_t kCsiSeconds = 5;
constexpr uint16_t kCsiByteSeconds = 2;
constexpr uint16_t kPrivateByteLimit = 26;

int16_t Wrap16(int value) { return static_cast<int16_t>(value); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// There is one saved position, so a second save replaces the first. The label argument goes unused
// because the table row already names the action.
void SavePosition(Terminal& terminal, const char*&) {
    terminal.emulator.savedColumn = terminal.screen.column;
    terminal.emulator.savedRow = terminal.screen.row;
}
void RestorePosition(Terminal& terminal, const char*&) { MoveCursor(terminal, terminal.emulator.savedColumn, terminal.emulator.savedRow); }
// The row is passed on without a check for the last line, so what happens at the bottom is up to
// MoveCursor.
void CrLf(Terminal& terminal, const char*&) { MoveCursor(terminal, 0, Wrap16(terminal.screen.row + 1)); }
void ControlSequence(Terminal& terminal, const char*& label);

// A label that begins with "*-" marks a row without an action: the sequence is recognised but
// changes nothing on the screen. The same holds for kCsiTable.
constexpr EscapeRow kVt100Table[] = {
    {'#', 3, 2, nullptr, "*-single w", nullptr},
    {'(', 3, 2, nullptr, "*-graphics", nullptr},
    {')', 3, 2, nullptr, "*-g1 chars", nullptr},
    {'7', 0, 0, SavePosition, "save pos", nullptr},
    {'8', 0, 0, RestorePosition, "rest pos", nullptr},
    {'D', 0, 0, CursorDown, "down", nullptr},
    {'E', 0, 0, CrLf, "crlf", nullptr},
    {'M', 0, 0, CursorUp, "up", nullptr},
    {'Z', 0, 0, nullptr, "*-term id", nullptr},
    {'[', 0, 0, ControlSequence, nullptr, nullptr},   // named by its final character
};

// Relative moves count 1 when the parameter is absent or 0.
int16_t MoveCount(const CsiParams& p) { return p.values[0] == 0 ? 1 : p.values[0]; }
// Absolute positions are 1-based; 0 means the first.
int16_t Position(int16_t value) { return value == 0 ? 0 : Wrap16(value - 1); }

void CsiUp(Terminal& terminal, const CsiParams& p) { MoveCursorBy(terminal, 0, -MoveCount(p)); }
void CsiDown(Terminal& terminal, const CsiParams& p) { MoveCursorBy(terminal, 0, MoveCount(p)); }
void CsiRight(Terminal& terminal, const CsiParams& p) { MoveCursorBy(terminal, MoveCount(p), 0); }
void CsiLeft(Terminal& terminal, const CsiParams& p) { MoveCursorBy(terminal, -MoveCount(p), 0); }
// The parameters come as row, then column, the reverse of MoveCursor's arguments: ESC [ 12 ; 5 H
// gives the values 12 and 5 and moves to column 4, row 11, counted from 0.
void GoToXy(Terminal& terminal, const CsiParams& p) { MoveCursor(terminal, Position(p.values[1]), Position(p.values[0])); }
void EraseBelow(Terminal& terminal, const CsiParams&) { ClearToEndOfScreen(terminal); }
void EraseAbove(Terminal& terminal, const CsiParams&) { ClearToStartOfScreen(terminal); }
void EraseLineRight(Terminal& terminal, const CsiParams&) { ClearToEndOfLine(terminal); }
// The one point where ANSI differs from VT100.
void EraseAll(Terminal& terminal, const CsiParams&) {
    ClearScreen(terminal);
    // VT100 and ANSI share this parser and its tables, so the type in use is looked up at each
    // clear.
    if (TerminalTypeInUse(terminal).eraseMovesHome) MoveCursor(terminal, 0, 0);
}

constexpr int16_t kAnyP1 = -1;

struct CsiRow {
    uint8_t final;
    int16_t p1;    // the first parameter this row is for; kAnyP1 for all
    void (*action)(Terminal& terminal, const CsiParams&);
    const char* label;
};

constexpr CsiRow kCsiTable[] = {
    {'A', kAnyP1, CsiUp, "up n"},
    {'B', kAnyP1, CsiDown, "down n"},
    {'C', kAnyP1, CsiRight, "right n"},
    {'D', kAnyP1, CsiLeft, "left n"},
    {'H', kAnyP1, GoToXy, "gotoxy"},
    {'f', kAnyP1, GoToXy, "gotoxy"},
    {'J', 0, EraseBelow, "cleos"},
    {'J', 1, EraseAbove, "clsos"},
    {'J', 2, EraseAll, "cls"},
    {'K', 0, EraseLineRight, "cleoln"},
    {'K', 1, nullptr, "*-clsol"},
    {'K', 2, nullptr, "*-clln"},
    {'L', kAnyP1, nullptr, "*-ins ln"},
    {'M', kAnyP1, nullptr, "*-del ln"},
    {'P', kAnyP1, nullptr, "*-del clt"},
    {'c', kAnyP1, nullptr, "*-da req"},
    {'h', kAnyP1, nullptr, "*-sm set"},
    {'i', kAnyP1, nullptr, "*-? (1)"},
    {'l', kAnyP1, nullptr, "*-? (2)"},
    {'m', kAnyP1, nullptr, "*-attr"},
    {'r', kAnyP1, nullptr, "*-min row"},
};

// Only the first parameter takes part in the choice. J and K without digits arrive as 0 and take
// their 0 row; ESC [ 3 J matches no row, and ControlSequence notes it as unknown.
const CsiRow* FindCsiRow(const CsiParams& p) {
    for (const CsiRow& row : kCsiTable)
        if (row.final == p.final && (row.p1 == kAnyP1 || row.p1 == p.values[0])) return &row;
    return nullptr;
}

void ControlSequence(Terminal& terminal, const char*& label) {
    bool third = WaitHeld(terminal, 3, kCsiSeconds);
    // This test must come before ParseCsiParams, which would take the "?" for the final character
    // and leave the digits after it outside the sequence. Private sequences are not noted as
    // unknown.
    if (third && HeldByte(terminal, 2) == '?') {
        SkipPrivateParams(terminal);
        label = "*-q mark";
        return;
    }
    CsiParams params;
    if (!ParseCsiParams(terminal, params)) {
        NoteUnknownSequence(terminal);
        label = "*-no ansi";
        return;
    }
    const CsiRow* row = FindCsiRow(params);
    if (!row) {
        NoteUnknownSequence(terminal);
        label = kJunk;
        return;
    }
    // A row without an action still counts as known, so an ignored sequence does not weigh against
    // the type when types are scored.
    if (row->action) row->action(terminal, params);
    label = row->label;
}

// The run of digits that ends before index `end`, in 16-bit arithmetic.
int16_t DigitsBefore(Terminal& terminal, uint16_t end) {
    uint16_t start = end;
    while (start > kCsiFirstIndex && IsDigit(HeldByte(terminal, static_cast<uint16_t>(start - 1)))) --start;
    // No digits give 0, which is how an absent parameter reads. Large numbers wrap: 65537 becomes
    // 1, and 40000 comes back as -25536.
    uint16_t value = 0;
    for (uint16_t i = start; i < end; ++i) value = static_cast<uint16_t>(value * 10 + (HeldByte(terminal, i) - '0'));
    return static_cast<int16_t>(value);
}

}  // namespace

// Walks the held bytes from the one after "[", waiting for each before reading it. Digits are
// passed over until a byte that is none, and DigitsBefore then collects the number behind it. In
// ESC [ 12 ; 5 H the ";" at index 4 stores 12 and the "H" at index 6 stores 5 and becomes the
// final character. False means a byte did not come in time, too many parameters or no end within
// the limit; params may then be partly filled.
bool ParseCsiParams(Terminal& terminal, CsiParams& params) {
    params = CsiParams{};
    for (uint16_t i = kCsiFirstIndex; i < kCsiByteLimit; ++i) {
        if (!WaitHeld(terminal, static_cast<uint16_t>(i + 1), kCsiByteSeconds)) return false;
        uint8_t c = HeldByte(terminal, i);
        if (IsDigit(c)) continue;
        params.values[params.count++] = DigitsBefore(terminal, i);
        if (c == ';') {
            // Another parameter would be written past the end of values.
            if (params.count == kMaxCsiParams) return false;
            continue;
        }
        if (c == '\\') {
            if (!WaitHeld(terminal, static_cast<uint16_t>(i + 2), kCsiByteSeconds)) return false;
            ++i;
        }
        params.final = HeldByte(terminal, i);
        return true;
    }
    return false;
}

void SkipPrivateParams(Terminal& terminal) {
    // k is the number of bytes held, so the byte looked at has index k - 1, and the first three
    // are ESC, "[" and "?". In ESC [ ? 25 h the loop passes "2" and "5" and stops at "h", the
    // sixth byte. A timeout also ends it quietly, and the limit stops an endless run of digits.
    for (uint16_t k = 4;; ++k) {
        if (!WaitHeld(terminal, k, kCsiByteSeconds)) return;
        uint8_t c = HeldByte(terminal, static_cast<uint16_t>(k - 1));
        if (!(IsDigit(c) || c == ';') || k >= kPrivateByteLimit) return;
    }
}

void ParseVt100Escape(Terminal& terminal) { RunEscapeTable(terminal, kVt100Table); }

std::span<const EscapeRow> Vt100EscapeTable() { return kVt100Table; }

}  // namespace tavro
