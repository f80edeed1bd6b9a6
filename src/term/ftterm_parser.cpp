// FTTERM/3101: cursor addressing, relative moves and clears, two answers to
// the converter's requests, and the repeat sequence that paints one
// character many times.
#include "app/settings.h"
#include "term/escape_wait.h"
#include "term/host_screen.h"
#include "term/parsers.h"
#include "term/receive_pump.h"

namespace {

constexpr uint8_t kRepeatMin = 6;
constexpr uint8_t kRepeatMax = 80;

int16_t Wrap16(int value) { return static_cast<int16_t>(value); }

void ReplyCursorAddress(const char*&) {
    const uint8_t reply[4] = {kEsc, 'Y', static_cast<uint8_t>(hostScreen.row + 32),
                              static_cast<uint8_t>(hostScreen.column + 32)};
    SendByteByByte(reply, sizeof reply, "CURSADDR");
}
void ReplyStatus(const char*&) {
    const uint8_t reply[5] = {kEsc, '6', '@', '@', 0x0D};
    SendByteByByte(reply, sizeof reply, "STATUS");
}
void Up(const char*&) { MoveCursor(hostScreen.column, Wrap16(hostScreen.row - 1)); }
void Down(const char*&) { MoveCursor(hostScreen.column, Wrap16(hostScreen.row + 1)); }
void Right(const char*&) { MoveCursor(Wrap16(hostScreen.column + 1), hostScreen.row); }
void Left(const char*&) { MoveCursor(Wrap16(hostScreen.column - 1), hostScreen.row); }
void Home(const char*&) { MoveCursor(0, 0); }
void EraseLine(const char*&) { ClearToEndOfLine(); }
void EraseBelow(const char*&) { ClearToEndOfScreen(); }
void EraseAll(const char*&) { ClearScreen(); }
void GoToXy(const char*&) { MoveCursor(AddressByte(3), AddressByte(2)); }

// ESC ] n ch: ch written (n - 32) times through the plain-character rules.
void Repeat(const char*& label) {
    uint8_t count = static_cast<uint8_t>(HeldByte(2) - 32);
    if (count < kRepeatMin || count > kRepeatMax) {
        label = kJunk;
        return;
    }
    uint8_t ch = HeldByte(3);
    for (uint8_t i = 0; i < count; ++i) HandleHostChar(ch);
}

void AttributeOrRepeat(const char*& label);

constexpr EscapeRow kFttermTable[] = {
    {'5', 0, 0, ReplyCursorAddress, kJunk, nullptr},
    {'6', 0, 0, ReplyStatus, kJunk, nullptr},
    {'A', 0, 0, Up, "up", nullptr},
    {'B', 0, 0, Down, "down", nullptr},
    {'C', 0, 0, Right, "right", nullptr},
    {'D', 0, 0, Left, "left", nullptr},
    {'H', 0, 0, Home, "home", nullptr},
    {'I', 0, 0, EraseLine, "cleoln", nullptr},
    {'J', 0, 0, EraseBelow, "cleos", nullptr},
    {'L', 0, 0, EraseAll, "cls", nullptr},
    {'X', 4, 5, GoToXy, "gotoxy", nullptr},
    {'Y', 4, 5, GoToXy, "gotoxy", nullptr},
    {'[', 4, 7, AttributeOrRepeat, "attr (1)", nullptr},
    {']', 4, 3, Repeat, "uncomp", kJunk},
};
constexpr const EscapeRow& kRepeatRow = kFttermTable[13];
static_assert(kRepeatRow.second == ']');

// ESC [ x m and ESC [ x y m set attributes, which are ignored; any other
// ESC [ is the repeat sequence.  When the fifth byte does not come, the four
// held bytes are read as a repeat too.
void AttributeOrRepeat(const char*& label) {
    if (HeldByte(3) == 'm') return;
    if (WaitHeld(5, 7) && HeldByte(4) == 'm') {
        label = "attr (2)";
        return;
    }
    label = RunEscapeRow(kRepeatRow);
}

}  // namespace

void ParseFttermEscape() { RunEscapeTable(kFttermTable); }

std::span<const EscapeRow> FttermEscapeTable() { return kFttermTable; }
