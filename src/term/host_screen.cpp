// The host screen buffer, its cursor rules, the row-23 blanking options and
// the console mirror.
#include "term/host_screen.h"

#include <algorithm>
#include <cstring>

#include "core/reports.h"
#include "core/settings.h"
#include "term/terminal.h"

namespace tavro {

namespace {

// Drawing works on the cell array through cursorCell, while the column and row keep the position
// as it was asked for, even outside the grid. MoveCursor derives the cell from that position, and
// the clears and writes that follow start from it. With the mirror on, clears and writes are sent
// to the console as well, which needs positions inside the grid and so gets clipped windows.
constexpr uint8_t kBlank = 0x20;
constexpr int16_t kStatusRow = 23;
constexpr uint16_t kStatusJumpLimit = 75;

// Both ends are included, so equal ends blank one cell. Nothing is checked here: first must not
// exceed last, and last must not exceed kLastCell.
void BlankCells(Terminal& terminal, uint16_t first, uint16_t last) {
    std::memset(terminal.screen.cells + first, kBlank, last - first + 1u);
}

// Blanks one window of the console, clipped to the grid; empty windows are skipped.
void MirrorBlank(Terminal& terminal, int top, int left, int bottom, int right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kScreenRows - 1);
    right = std::min(right, kScreenColumns - 1);
    if (top > bottom || left > right) return;
    MirrorBlanks(terminal.reports.mirror, top, left, bottom, right);
}

// The console has no positions outside the grid, so the mirror puts its cursor
// on the cell that the host cursor addresses: what the mirror shows is then
// always what the cells hold.
void MirrorCursor(Terminal& terminal, int16_t column, int16_t row) {
    // Column 80 on row 5 is cell 480, so the console cursor goes to row 6, column 0.
    uint16_t cell = CellOf(column, row);
    MirrorPlacesCursor(terminal.reports.mirror, cell / kScreenColumns, cell % kScreenColumns);
}

// A move to the right within row 23 blanks the cells it passes over: from column 10 to 20 it
// blanks cells 1850 to 1859 and leaves the target cell alone.
void ApplyStatusJump(Terminal& terminal, int16_t newColumn, int16_t newRow) {
    uint16_t from = static_cast<uint16_t>(terminal.screen.column);
    uint16_t to = static_cast<uint16_t>(newColumn);
    if (newRow != kStatusRow || terminal.screen.row != kStatusRow) return;
    // The columns are compared unsigned, so a negative one becomes a large number and fails here.
    // What passes has from < to < 75, which keeps the range inside the row.
    if (to >= kStatusJumpLimit || from >= to) return;
    uint16_t rowStart = kStatusRow * kScreenColumns;
    BlankCells(terminal, static_cast<uint16_t>(rowStart + from), static_cast<uint16_t>(rowStart + to - 1));
}

// Entering row 23 at column 0 from another row blanks the whole row, cells 1840 to 1919.
void ApplyStatusZap(Terminal& terminal, int16_t newColumn, int16_t newRow) {
    if (newRow != kStatusRow || terminal.screen.row == kStatusRow || newColumn != 0) return;
    uint16_t rowStart = kStatusRow * kScreenColumns;
    BlankCells(terminal, rowStart, static_cast<uint16_t>(rowStart + kScreenColumns - 1));
}

}  // namespace

// Computed wide rather than in 16 bits: a row far below the grid must not wrap
// around into a real cell.
uint16_t CellOf(int16_t column, int16_t row) {
    // Row 820 makes 65600, which 16 bits would turn into cell 64; here it gives 1999.
    int cell = row * kScreenColumns + column;
    if (cell < 0 || cell > kLastCell) return kLastCell;
    return static_cast<uint16_t>(cell);
}

HostScreen BlankHostScreen() {
    HostScreen screen{};
    std::memset(screen.cells, kBlank, kScreenCells);
    return screen;
}

void MoveCursor(Terminal& terminal, int16_t column, int16_t row) {
    if (terminal.screen.mirror) MirrorCursor(terminal, column, row);
    // Both options compare the new position with the old one, so they must run before column and
    // row are overwritten. At most one acts on a move: the first needs the old row to be 23, the
    // second needs it not to be.
    if (terminal.settings.statusJump) ApplyStatusJump(terminal, column, row);
    if (terminal.settings.statusZap) ApplyStatusZap(terminal, column, row);
    terminal.screen.column = column;
    terminal.screen.row = row;
    terminal.screen.cursorCell = CellOf(column, row);
}

void ClearScreen(Terminal& terminal) {
    if (terminal.screen.mirror) MirrorBlank(terminal, 0, 0, kScreenRows - 1, kScreenColumns - 1);
    BlankCells(terminal, 0, kLastCell);
}

void ClearToEndOfScreen(Terminal& terminal) {
    int row = terminal.screen.row;
    if (terminal.screen.mirror) {
        // With the cursor at column 80 of row 5 this window is empty and the next starts at row 6,
        // which agrees with cell 480 below.
        MirrorBlank(terminal, row, terminal.screen.column, row, kScreenColumns - 1);
        MirrorBlank(terminal, row + 1, 0, kScreenRows - 1, kScreenColumns - 1);
    }
    BlankCells(terminal, terminal.screen.cursorCell, kLastCell);
}

void ClearToStartOfScreen(Terminal& terminal) {
    int row = terminal.screen.row;
    if (terminal.screen.mirror) {
        // On row 0 this window ends at row -1 and is skipped.
        MirrorBlank(terminal, 0, 0, row - 1, kScreenColumns - 1);
        MirrorBlank(terminal, row, 0, row, terminal.screen.column);
    }
    BlankCells(terminal, 0, terminal.screen.cursorCell);
}

void ClearToEndOfLine(Terminal& terminal) {
    int row = terminal.screen.row;
    if (terminal.screen.mirror) MirrorBlank(terminal, row, terminal.screen.column, row, kScreenColumns - 1);
    uint16_t column = static_cast<uint16_t>(terminal.screen.column);
    // Column 80, where the cursor rests after a full line, has nothing to its right; a negative
    // column is large when unsigned and leaves here too.
    if (column >= kScreenColumns) return;
    // Below the grid the cell is already 1999, so row 30, column 10 would reach 2068 without this
    // limit.
    int last = std::min<int>(terminal.screen.cursorCell + (kScreenColumns - 1 - column), kLastCell);
    BlankCells(terminal, terminal.screen.cursorCell, static_cast<uint16_t>(last));
}

void WriteAtCursor(Terminal& terminal, uint8_t ch) {
    terminal.screen.cells[terminal.screen.cursorCell] = ch;
    // No position is passed: the character lands where the last move left the console cursor.
    if (terminal.screen.mirror) MirrorWrites(terminal.reports.mirror, ch);
}

void TakeOverScreen(Terminal& terminal, const HostScreen& from) {
    HostScreen& screen = terminal.screen;
    if (screen.mirror) {
        // The comparison needs the old cells, so it must come before the copy below.
        for (uint16_t cell = 0; cell < kScreenCells; ++cell) {
            if (screen.cells[cell] == from.cells[cell]) continue;
            MirrorPlacesCursor(terminal.reports.mirror, cell / kScreenColumns, cell % kScreenColumns);
            MirrorWrites(terminal.reports.mirror, from.cells[cell]);
        }
        // Painting the differences leaves the console cursor on the last changed cell, so it is
        // put back where the new cursor stands.
        MirrorCursor(terminal, from.column, from.row);
    }
    // The fields are copied one by one so that the mirror flag stays this terminal's own.
    std::memcpy(screen.cells, from.cells, kScreenCells);
    screen.column = from.column;
    screen.row = from.row;
    screen.cursorCell = from.cursorCell;
}

void StartMirror(Terminal& terminal) {
    // The flag goes first, or the clear and the move below would not reach the console.
    terminal.screen.mirror = true;
    MirrorShows(terminal.reports.mirror, true);
    ClearScreen(terminal);
    MoveCursor(terminal, 0, 0);
}

void StopMirror(Terminal& terminal) {
    terminal.screen.mirror = false;
    MirrorShows(terminal.reports.mirror, false);
}

}  // namespace tavro
