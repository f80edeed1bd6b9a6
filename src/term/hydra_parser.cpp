// HYDRA/PCCR: cursor addressing, relative moves and clears.
#include "term/escape_wait.h"
#include "term/host_screen.h"
#include "term/parsers.h"

namespace {

int16_t Wrap16(int value) { return static_cast<int16_t>(value); }

void Up(const char*&) { MoveCursor(hostScreen.column, Wrap16(hostScreen.row - 1)); }
void Down(const char*&) { MoveCursor(hostScreen.column, Wrap16(hostScreen.row + 1)); }
void Right(const char*&) { MoveCursor(Wrap16(hostScreen.column + 1), hostScreen.row); }
void Left(const char*&) { MoveCursor(Wrap16(hostScreen.column - 1), hostScreen.row); }
void EraseAll(const char*&) { ClearScreen(); }
void Home(const char*&) { MoveCursor(0, 0); }
void EraseLine(const char*&) { ClearToEndOfLine(); }
void GoToXy(const char*&) { MoveCursor(AddressByte(3), AddressByte(2)); }

constexpr EscapeRow kHydraTable[] = {
    {'A', 0, 0, Up, "up", nullptr},
    {'I', 0, 0, Up, "up", nullptr},
    {'B', 0, 0, Down, "down", nullptr},
    {'C', 0, 0, Right, "right", nullptr},
    {'D', 0, 0, Left, "left", nullptr},
    {'E', 0, 0, EraseAll, "cls", nullptr},
    {'J', 0, 0, EraseAll, "cls", nullptr},
    {'H', 0, 0, Home, "home", nullptr},
    {'K', 0, 0, EraseLine, "cleoln", nullptr},
    {'S', 3, 5, nullptr, "attr", nullptr},
    {'Y', 4, 5, GoToXy, "gotoxy", kJunk},
};

}  // namespace

void ParseHydraEscape() { RunEscapeTable(kHydraTable); }

std::span<const EscapeRow> HydraEscapeTable() { return kHydraTable; }
