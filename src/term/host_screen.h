// The host screen: 80 x 25 character cells painted by the converter, and its cursor.
//
// The cursor is kept as the converter set it, unclamped; only cursorCell is
// held inside the grid, so that nothing the line sends can address memory
// outside the 2000 cells.  While the mirror is on (WATCH=), every operation is
// repeated on the console grid.
#pragma once
#include <cstdint>
#include <string_view>

namespace tavro {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr uint16_t kScreenCells = 2000;
constexpr uint16_t kLastCell = kScreenCells - 1;

struct HostScreen {
    uint8_t cells[kScreenCells];
    int16_t column;
    int16_t row;
    uint16_t cursorCell;   // always 0..1999; out-of-range positions address cell 1999
    bool mirror;           // WATCH=: every operation is repeated on the console
};

struct Terminal;

// Blank cells, cursor home, mirror off: the screen of a new terminal.
HostScreen BlankHostScreen();

// The cells as one text of 2000 characters, as the trace dumps them.
inline std::string_view CellText(const HostScreen& screen) {
    return {reinterpret_cast<const char*>(screen.cells), kScreenCells};
}

// The top row, where the host shows its frames and its messages.
inline std::string_view TopRowText(const HostScreen& screen) { return CellText(screen).substr(0, kScreenColumns); }

void MoveCursor(Terminal& terminal, int16_t column, int16_t row);
void ClearScreen(Terminal& terminal);
void ClearToEndOfScreen(Terminal& terminal);
void ClearToStartOfScreen(Terminal& terminal);
void ClearToEndOfLine(Terminal& terminal);
void WriteAtCursor(Terminal& terminal, uint8_t ch);
// The cells and cursor of another reading of the converter's bytes; the mirror
// shows the cells that change.
void TakeOverScreen(Terminal& terminal, const HostScreen& from);
void StartMirror(Terminal& terminal);   // WATCH=Y: mirror on, clear, home
void StopMirror(Terminal& terminal);    // FatalError: the error box must be seen

// The cell that (column, row) addresses: row x 80 + column, or 1999 when that
// lies outside the grid.
uint16_t CellOf(int16_t column, int16_t row);

}  // namespace tavro
