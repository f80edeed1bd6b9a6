// HYDRA/PCCR: cursor addressing, relative moves and clears.
#include "term/escape_wait.h"
#include "term/terminal.h"
#include "term/parsers.h"

namespace tavro {

namespace {

// The byte after ESC selects the row, and RunEscapeTable does the waiting, acting and consuming.
// Most rows act at once; 'S' waits for a third byte only to swallow it, and 'Y' waits for four
// bytes in all and is consumed as junk if they do not come.
constexpr EscapeRow kHydraTable[] = {
    {'A', 0, 0, CursorUp, "up", nullptr},
    {'I', 0, 0, CursorUp, "up", nullptr},
    {'B', 0, 0, CursorDown, "down", nullptr},
    {'C', 0, 0, CursorRight, "right", nullptr},
    {'D', 0, 0, CursorLeft, "left", nullptr},
    {'E', 0, 0, EraseScreen, "cls", nullptr},
    {'J', 0, 0, EraseScreen, "cls", nullptr},
    {'H', 0, 0, CursorHome, "home", nullptr},
    {'K', 0, 0, EraseToEndOfLine, "cleoln", nullptr},
    {'S', 3, 5, nullptr, "attr", nullptr},
    {'Y', 4, 5, AddressRowColumn, "gotoxy", kJunk},
};

}  // namespace

void ParseHydraEscape(Terminal& terminal) { RunEscapeTable(terminal, kHydraTable); }

std::span<const EscapeRow> HydraEscapeTable() { return kHydraTable; }

}  // namespace tavro
