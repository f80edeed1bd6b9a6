// The console: an 80 x 25 grid of CP437 characters with PC attributes, shown
// through ncursesw when stdout is a terminal, never written to otherwise.
#pragma once
#include <cstdint>
#include <string_view>

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

struct ConsoleCell {
    uint8_t ch;
    uint8_t attr;
};

struct Console {
    ConsoleCell cells[kConsoleRows][kConsoleColumns];
    int cursorRow;
    int cursorColumn;
    bool onTerminal;       // ncurses is showing the grid
    bool noColours;        // the terminal has no colours, or NO_COLOR is set
};

extern Console console;

void ConsoleStart();   // decides terminal or plain mode; curses set up when a terminal
void ConsoleStop();    // restores the terminal; safe to call more than once
void ConsoleReset();   // blank grid, for tests
void ConsoleSetCursor(int row, int column);
void ConsoleWriteChar(uint8_t ch, uint8_t attr, int count);
void ConsoleScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr);
void ConsoleRefresh(bool force = false);   // at most every 50 ms unless forced
// Plain mode (stdout not a terminal): a line of text for stderr.
void ConsolePlainLine(std::string_view text);
