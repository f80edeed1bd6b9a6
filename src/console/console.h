// The console: an 80 x 25 grid of CP437 characters with PC attributes, shown
// through ncursesw when stdout is a terminal, never written to otherwise.
//
// Every screen output of the program lands in the grid through the three
// video operations (set cursor, write character, scroll up).  The view draws
// the rows written since its last draw, at most every 50 ms, and whenever a
// wait is about to block (ConsoleRefresh(true): the port's poll, the end-of-run
// pause).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct Keyboard;

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

struct ConsoleCell {
    uint8_t ch;
    uint8_t attr;
};

// Without a display: when the last progress line of the transfer was printed,
// and how far the transfer had come.
struct ProgressLines {
    std::time_t lastTime = 0;   // 0: none yet, the transfer's start counts
    uint64_t lastBytes = 0;
};

struct Console {
    ConsoleCell cells[kConsoleRows][kConsoleColumns];
    int cursorRow;
    int cursorColumn;
    bool onTerminal;       // ncurses is showing the grid
    bool noColours;        // the terminal has no colours, or NO_COLOR is set
    bool monochrome;       // boxes in attribute 7: no colours, or VIDEO=B
    bool mirrored;         // the grid shows the host screen (WATCH=): no box is drawn
    ProgressLines progressLines;   // of the transfer in hand, started afresh by its header
    // What the status display last showed, kept with it (ConsoleReset leaves it):
    // the message line's text to put back after a passing one, the last message
    // written as a plain line, and what the frame wait in hand has shown.
    std::string shownMessage;
    std::string lastPlainMessage;
    bool waitMessageShown = false;
    bool waitLineShown = false;
};

extern Console console;

// Decides terminal or plain mode (an unknown TERM, one without cursor
// addressing, or a window under 80 x 24, said on stderr, is plain), sets up
// curses and the keyboard given, and hooks ConsoleStop to the program's exit as a
// last resort.
void ConsoleStart(Keyboard& keyboard);
void ConsoleStop();    // restores the terminal and that keyboard; safe to call more than once
void ConsoleReset();   // blank grid (spaces in attribute 7), cursor home, colours, no mirror
void ConsoleUseMonochrome(bool monochrome);   // VIDEO=
void ConsoleSetCursor(int row, int column);
// count copies from the cursor along the row; the cursor stays; control codes
// are glyphs.
void ConsoleWriteChar(uint8_t ch, uint8_t attr, int count);
// The window moves up by lines; freed rows become spaces in attr; 0 lines
// blanks the window; a right column of 80 is column 79.
void ConsoleScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr);
void ConsoleRefresh(bool force = false);   // at most every 50 ms unless forced
// Plain mode (no status display): a line of text for stderr, escaped; nothing
// while the display is shown.
void ConsolePlainLine(std::string_view text);
void ConsolePlainLines(const std::vector<std::string>& lines);
