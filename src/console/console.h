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

namespace tavro {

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

enum class ColourScheme : uint8_t { None, Eight, Sixteen };

// How the grid reaches the terminal while curses shows it: the colours the terminal
// has, its character set, and the rows written since the last draw.
struct ConsoleDrawing {
    ColourScheme colours = ColourScheme::None;
    bool unicode = false;
    bool dirty = false;
    bool rowDirty[kConsoleRows] = {};
    timespec lastDraw{};
};

// The status display of a run, owned by whoever fills the console's report tables
// with it (the driver for the run, a test for its own); every drawing function
// takes it first.
struct Console {
    ConsoleCell cells[kConsoleRows][kConsoleColumns] = {};
    int cursorRow = 0;
    int cursorColumn = 0;
    bool onTerminal = false;   // ncurses is showing the grid
    bool noColours = false;    // the terminal has no colours, or NO_COLOR is set
    bool monochrome = false;   // boxes in attribute 7: no colours, or VIDEO=B
    bool mirrored = false;     // the grid shows the host screen (WATCH=): no box is drawn
    // The keyboard the console's tables hear, its owner's (ConsoleReportsFor).
    Keyboard* keyboard = nullptr;
    ConsoleDrawing drawing;
    ProgressLines progressLines;   // of the transfer in hand, started afresh by its header
    // What the status display last showed, kept with it (ConsoleReset leaves it):
    // the message line's text to put back after a passing one, the last message
    // written as a plain line, and what the frame wait in hand has shown.
    std::string shownMessage;
    std::string lastPlainMessage;
    bool waitMessageShown = false;
    bool waitLineShown = false;
};

// Decides terminal or plain mode (an unknown TERM, one without cursor
// addressing, or a window under 80 x 24, said on stderr, is plain), sets up
// curses and the keyboard given, and hooks the end of the curses session and of
// the keyboard in use to the program's exit as a last resort.
void ConsoleStart(Console& console, Keyboard& keyboard);
// Restores the terminal and the keyboard in use; safe to call more than once.
void ConsoleStop(Console& console);
// Blank grid (spaces in attribute 7), cursor home, colours, no mirror.
void ConsoleReset(Console& console);
void ConsoleUseMonochrome(Console& console, bool monochrome);   // VIDEO=
void ConsoleSetCursor(Console& console, int row, int column);
// count copies from the cursor along the row; the cursor stays; control codes
// are glyphs.
void ConsoleWriteChar(Console& console, uint8_t ch, uint8_t attr, int count);
// The window moves up by lines; freed rows become spaces in attr; 0 lines
// blanks the window; a right column of 80 is column 79.
void ConsoleScrollUp(Console& console, int top, int left, int bottom, int right, int lines, uint8_t attr);
void ConsoleRefresh(Console& console, bool force = false);   // at most every 50 ms unless forced
// Plain mode (no status display): a line of text for stderr, escaped; nothing
// while the display is shown.
void ConsolePlainLine(const Console& console, std::string_view text);
void ConsolePlainLines(const Console& console, const std::vector<std::string>& lines);

}  // namespace tavro
