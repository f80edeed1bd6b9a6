// The host screen buffer, its cursor rules, the row-23 blanking options and
// the console mirror.
#include "term/host_screen.h"

#include <algorithm>
#include <cstring>

#include "core/reports.h"
#include "core/settings.h"

HostScreen hostScreen;

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr int16_t kStatusRow = 23;
constexpr uint16_t kStatusJumpLimit = 75;

void BlankCells(uint16_t first, uint16_t last) {
    std::memset(hostScreen.cells + first, kBlank, last - first + 1u);
}

// Blanks one window of the console, clipped to the grid; empty windows are skipped.
void MirrorBlank(int top, int left, int bottom, int right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kScreenRows - 1);
    right = std::min(right, kScreenColumns - 1);
    if (top > bottom || left > right) return;
    mirrorReport.Blank(top, left, bottom, right);
}

// The console has no positions outside the grid, so the mirror puts its cursor
// on the cell that the host cursor addresses: what the mirror shows is then
// always what the cells hold.
void MirrorCursor(int16_t column, int16_t row) {
    uint16_t cell = CellOf(column, row);
    mirrorReport.SetCursor(cell / kScreenColumns, cell % kScreenColumns);
}

void ApplyStatusJump(int16_t newColumn, int16_t newRow) {
    uint16_t from = static_cast<uint16_t>(hostScreen.column);
    uint16_t to = static_cast<uint16_t>(newColumn);
    if (newRow != kStatusRow || hostScreen.row != kStatusRow) return;
    if (to >= kStatusJumpLimit || from >= to) return;
    uint16_t rowStart = kStatusRow * kScreenColumns;
    BlankCells(static_cast<uint16_t>(rowStart + from), static_cast<uint16_t>(rowStart + to - 1));
}

void ApplyStatusZap(int16_t newColumn, int16_t newRow) {
    if (newRow != kStatusRow || hostScreen.row == kStatusRow || newColumn != 0) return;
    uint16_t rowStart = kStatusRow * kScreenColumns;
    BlankCells(rowStart, static_cast<uint16_t>(rowStart + kScreenColumns - 1));
}

}  // namespace

// Computed wide rather than in 16 bits: a row far below the grid must not wrap
// around into a real cell.
uint16_t CellOf(int16_t column, int16_t row) {
    int cell = row * kScreenColumns + column;
    if (cell < 0 || cell > kLastCell) return kLastCell;
    return static_cast<uint16_t>(cell);
}

void ResetHostScreen() {
    std::memset(hostScreen.cells, kBlank, kScreenCells);
    hostScreen.column = 0;
    hostScreen.row = 0;
    hostScreen.cursorCell = 0;
    hostScreen.mirror = false;
}

void MoveCursor(int16_t column, int16_t row) {
    if (hostScreen.mirror) MirrorCursor(column, row);
    if (settings.statusJump) ApplyStatusJump(column, row);
    if (settings.statusZap) ApplyStatusZap(column, row);
    hostScreen.column = column;
    hostScreen.row = row;
    hostScreen.cursorCell = CellOf(column, row);
}

void ClearScreen() {
    if (hostScreen.mirror) MirrorBlank(0, 0, kScreenRows - 1, kScreenColumns - 1);
    BlankCells(0, kLastCell);
}

void ClearToEndOfScreen() {
    int row = hostScreen.row;
    if (hostScreen.mirror) {
        MirrorBlank(row, hostScreen.column, row, kScreenColumns - 1);
        MirrorBlank(row + 1, 0, kScreenRows - 1, kScreenColumns - 1);
    }
    BlankCells(hostScreen.cursorCell, kLastCell);
}

void ClearToStartOfScreen() {
    int row = hostScreen.row;
    if (hostScreen.mirror) {
        MirrorBlank(0, 0, row - 1, kScreenColumns - 1);
        MirrorBlank(row, 0, row, hostScreen.column);
    }
    BlankCells(0, hostScreen.cursorCell);
}

void ClearToEndOfLine() {
    int row = hostScreen.row;
    if (hostScreen.mirror) MirrorBlank(row, hostScreen.column, row, kScreenColumns - 1);
    uint16_t column = static_cast<uint16_t>(hostScreen.column);
    if (column >= kScreenColumns) return;
    int last = std::min<int>(hostScreen.cursorCell + (kScreenColumns - 1 - column), kLastCell);
    BlankCells(hostScreen.cursorCell, static_cast<uint16_t>(last));
}

void WriteAtCursor(uint8_t ch) {
    hostScreen.cells[hostScreen.cursorCell] = ch;
    if (hostScreen.mirror) mirrorReport.Write(ch);
}

void StartMirror() {
    hostScreen.mirror = true;
    ClearScreen();
    MoveCursor(0, 0);
}

void StopMirror() { hostScreen.mirror = false; }
