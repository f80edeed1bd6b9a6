// The shared wait/consume contract of the escape parsers.
#include "term/escape_wait.h"

#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"

namespace {

constexpr int16_t kAddressBias = 32;

const EscapeRow* FindRow(std::span<const EscapeRow> table, uint8_t second) {
    for (const EscapeRow& row : table)
        if (row.second == second) return &row;
    return nullptr;
}

}  // namespace

bool WaitHeld(uint16_t count, uint16_t seconds) { return portDriver.WaitForBytes(count, seconds); }

uint8_t HeldByte(uint16_t index) { return receiveBuffer.bytes[index]; }

int16_t AddressByte(uint16_t index) {
    return static_cast<int16_t>(HeldByte(index) - kAddressBias);
}

const char* RunEscapeRow(const EscapeRow& row) {
    if (row.waitFor > 0 && !WaitHeld(row.waitFor, row.seconds))
        return row.timeoutLabel ? row.timeoutLabel : row.label;
    const char* label = row.label;
    if (row.action) row.action(label);
    return label;
}

void RunEscapeTable(std::span<const EscapeRow> table) {
    const EscapeRow* row = FindRow(table, HeldByte(1));
    ConsumeReceived(0, row ? RunEscapeRow(*row) : kJunk);
}

void MoveCursorBy(int columns, int rows) {
    MoveCursor(static_cast<int16_t>(hostScreen.column + columns), static_cast<int16_t>(hostScreen.row + rows));
}

void CursorUp(const char*&) { MoveCursorBy(0, -1); }
void CursorDown(const char*&) { MoveCursorBy(0, 1); }
void CursorRight(const char*&) { MoveCursorBy(1, 0); }
void CursorLeft(const char*&) { MoveCursorBy(-1, 0); }
void CursorHome(const char*&) { MoveCursor(0, 0); }
void EraseScreen(const char*&) { ClearScreen(); }
void EraseToEndOfLine(const char*&) { ClearToEndOfLine(); }
void EraseToEndOfScreen(const char*&) { ClearToEndOfScreen(); }
void AddressRowColumn(const char*&) { MoveCursor(AddressByte(3), AddressByte(2)); }
