// FTTERM/3101: cursor addressing, relative moves and clears, two answers to
// the converter's requests, and the repeat sequence that paints one
// character many times.
#include "term/escape_wait.h"
#include "term/terminal.h"
#include "term/host_screen.h"
#include "term/parsers.h"
#include "term/receive_pump.h"

namespace tavro {

namespace {

constexpr uint8_t kRepeatMin = 6;
constexpr uint8_t kRepeatMax = 80;

void ReplyCursorAddress(Terminal& terminal, const char*&) {
    const uint8_t reply[4] = {kEsc, 'Y', static_cast<uint8_t>(terminal.screen.row + 32),
                              static_cast<uint8_t>(terminal.screen.column + 32)};
    AnswerConverter(terminal, reply, sizeof reply, "CURSADDR");
}
void ReplyStatus(Terminal& terminal, const char*&) {
    const uint8_t reply[5] = {kEsc, '6', '@', '@', 0x0D};
    AnswerConverter(terminal, reply, sizeof reply, "STATUS");
}

// ESC ] n ch: ch written (n - 32) times through the plain-character rules.
void Repeat(Terminal& terminal, const char*& label) {
    uint8_t count = static_cast<uint8_t>(HeldByte(terminal, 2) - 32);
    if (count < kRepeatMin || count > kRepeatMax) {
        NoteUnknownSequence(terminal);
        label = kJunk;
        return;
    }
    uint8_t ch = HeldByte(terminal, 3);
    for (uint8_t i = 0; i < count; ++i) HandleHostChar(terminal, ch);
}

void AttributeOrRepeat(Terminal& terminal, const char*& label);

constexpr EscapeRow kFttermTable[] = {
    {'5', 0, 0, ReplyCursorAddress, kJunk, nullptr},
    {'6', 0, 0, ReplyStatus, kJunk, nullptr},
    {'A', 0, 0, CursorUp, "up", nullptr},
    {'B', 0, 0, CursorDown, "down", nullptr},
    {'C', 0, 0, CursorRight, "right", nullptr},
    {'D', 0, 0, CursorLeft, "left", nullptr},
    {'H', 0, 0, CursorHome, "home", nullptr},
    {'I', 0, 0, EraseToEndOfLine, "cleoln", nullptr},
    {'J', 0, 0, EraseToEndOfScreen, "cleos", nullptr},
    {'L', 0, 0, EraseScreen, "cls", nullptr},
    {'X', 4, 5, AddressRowColumn, "gotoxy", nullptr},
    {'Y', 4, 5, AddressRowColumn, "gotoxy", nullptr},
    {'[', 4, 7, AttributeOrRepeat, "attr (1)", nullptr},
    {']', 4, 3, Repeat, "uncomp", kJunk},
};
constexpr const EscapeRow& kRepeatRow = kFttermTable[13];
static_assert(kRepeatRow.second == ']');

// ESC [ x m and ESC [ x y m set attributes, which are ignored; any other
// ESC [ is the repeat sequence.  When the fifth byte does not come, the four
// held bytes are read as a repeat too.
void AttributeOrRepeat(Terminal& terminal, const char*& label) {
    if (HeldByte(terminal, 3) == 'm') return;
    if (WaitHeld(terminal, 5, 7) && HeldByte(terminal, 4) == 'm') {
        label = "attr (2)";
        return;
    }
    // The terminal repeats here, but a converter that means a repeat sends
    // ESC ]: an ESC [ that no attribute form fits is most likely another
    // type's control sequence, and does not count as understood.
    NoteUnknownSequence(terminal);
    label = RunEscapeRow(terminal, kRepeatRow);
}

}  // namespace

void ParseFttermEscape(Terminal& terminal) { RunEscapeTable(terminal, kFttermTable); }

std::span<const EscapeRow> FttermEscapeTable() { return kFttermTable; }

}  // namespace tavro
