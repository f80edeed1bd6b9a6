// The console grid and its view: the grid is the screen every other part
// draws on; when stdout is a terminal, ncursesw shows it, otherwise nothing
// is drawn and only plain lines go to stderr.
#include "console/console.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <langinfo.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "core/fatal_signals.h"
#include "core/run_state.h"

namespace tavro {

namespace {

constexpr long kRedrawIntervalNs = 50'000'000;

// The rows the display needs: all but the bottom bar, which holds nothing to read.
constexpr int kLeastColumns = kConsoleColumns;
constexpr int kLeastRows = kConsoleRows - 1;

// PC colour numbers (blue 1, red 4) in curses order (red 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The curses session on stdout's terminal, one for the process as curses and the
// terminal are: what the exit hook ends and the fatal signals put back.
struct CursesSession {
    SCREEN* screen = nullptr;
    bool exitHookSet = false;
    struct sigaction previousWinch {};
    // curses changes the mode of the terminal it draws on (stdout's): what a
    // fatal signal puts back, since curses itself cannot be called then.
    termios outputMode{};
};

CursesSession session;
volatile sig_atomic_t terminalResized = 0;

void OnResize(int) { terminalResized = 1; }

// The grid keeps its 80 x 25 whatever the window; a resized window only needs
// curses told its size and everything painted again.
void WatchResizes() {
    struct sigaction action {};
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, &session.previousWinch);
}

bool NoColorRequested() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

// Pair 0 is the terminal's own default, light grey on black: numbering the
// pairs by "7 - foreground" puts exactly that combination there, so 64
// combinations fit the 64 pairs of an 8-colour terminal.
short EightColourPair(int foreground, int background) {
    return static_cast<short>(background * 8 + (7 - foreground));
}

short SixteenColourPair(int foreground, int background) {
    return static_cast<short>(1 + background * 16 + foreground);
}

void SetUpColours(Console& console) {
    ConsoleDrawing& view = console.drawing;
    if (console.noColours || !has_colors() || start_color() == ERR) {
        console.noColours = true;
        return;
    }
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        view.colours = ColourScheme::Sixteen;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(SixteenColourPair(fg, bg),
                          static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
        return;
    }
    if (COLOR_PAIRS < 64) {
        console.noColours = true;
        return;
    }
    view.colours = ColourScheme::Eight;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
            if (EightColourPair(fg, bg) != 0)
                init_pair(EightColourPair(fg, bg), kCursesColour[fg], kCursesColour[bg]);
}

// The curses attributes and colour pair that show a PC attribute byte.
void CursesLook(const ConsoleDrawing& view, uint8_t pcAttr, attr_t& attrs, short& pair) {
    int foreground = pcAttr & 0x0F;
    int background = (pcAttr >> 4) & 0x07;
    attrs = A_NORMAL;
    pair = 0;
    switch (view.colours) {
        case ColourScheme::Sixteen:
            pair = SixteenColourPair(foreground, background);
            break;
        case ColourScheme::Eight:
            pair = EightColourPair(foreground & 7, background);
            if (foreground & 8) attrs |= A_BOLD;
            break;
        case ColourScheme::None:
            if (background != 0) attrs |= A_REVERSE;
            if (foreground & 8) attrs |= A_BOLD;
            break;
    }
}

// A terminfo string as it goes to the terminal: delays ("$<5>") are for curses
// to pad, not to be written.
std::string WithoutPadding(const char* capability) {
    std::string text;
    for (const char* at = capability; *at != '\0'; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char* end = std::strchr(at, '>');
            if (end != nullptr) {
                at = end;
                continue;
            }
        }
        text += *at;
    }
    return text;
}

// What endwin would send to leave the display: plain attributes, the cursor
// shown, the normal screen back.
std::string ScreenExitText() {
    std::string text;
    for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
        const char* capability = tigetstr(name);
        if (capability != nullptr && capability != reinterpret_cast<const char*>(-1))
            text += WithoutPadding(capability);
    }
    return text;
}

// Guards stdout's terminal for the fatal signals before curses changes it.
void GuardOutputTerminal() {
    if (tcgetattr(STDOUT_FILENO, &session.outputMode) != 0) return;
    GuardMode(STDOUT_FILENO, &session.outputMode, GuardKind::Terminal);
}

// A smaller window would clip the boxes and the progress bar, so the run goes on
// in plain lines, and says why.  A terminal that reports no size is left to curses.
bool WindowHoldsTheDisplay() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return true;
    if (size.ws_col >= kLeastColumns && size.ws_row >= kLeastRows) return true;
    std::fprintf(stderr,
                 "tavro: the terminal is %u x %u, smaller than the %d x %d of the status display: "
                 "plain lines instead\n",
                 static_cast<unsigned>(size.ws_col), static_cast<unsigned>(size.ws_row), kLeastColumns, kLeastRows);
    return false;
}

bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// newterm fails for an unknown TERM; a terminal without cursor addressing
// (TERM=dumb) cannot show a grid either.  Both leave the plain mode.
// Said as the small window is: a user who sees plain lines on a terminal learns why.
void SayPlainLinesBecause(const char* why) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "tavro: TERM=%s %s: plain lines instead\n", EscapedText(term ? term : "").c_str(), why);
}

bool OpenCurses(Console& console) {
    std::setlocale(LC_CTYPE, "");
    console.drawing.unicode = LocaleIsUtf8();
    GuardOutputTerminal();
    session.screen = newterm(nullptr, stdout, stdin);
    if (session.screen == nullptr) {
        SayPlainLinesBecause("is a terminal type curses does not know");
        return false;
    }
    const char* cup = tigetstr("cup");
    if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) {
        endwin();
        delscreen(session.screen);
        session.screen = nullptr;
        SayPlainLinesBecause("cannot move the cursor, which the status display needs");
        return false;
    }
    cbreak();
    noecho();
    nonl();
    curs_set(0);
    leaveok(stdscr, TRUE);
    SetUpColours(console);
    GuardScreenExit(STDOUT_FILENO, ScreenExitText());
    return true;
}

void DrawCell(const Console& console, int row, int column) {
    const ConsoleDrawing& view = console.drawing;
    const ConsoleCell& cell = console.cells[row][column];
    attr_t attrs;
    short pair;
    CursesLook(view, cell.attr, attrs, pair);
    wchar_t glyph[2] = {view.unicode ? static_cast<wchar_t>(Cp437ToUnicode(cell.ch))
                                     : static_cast<wchar_t>(Cp437ToAscii(cell.ch)),
                        L'\0'};
    cchar_t shown;
    setcchar(&shown, glyph, attrs, pair, nullptr);
    mvadd_wch(row, column, &shown);
}

// Only the rows written since the last draw go to curses, so a redraw after a
// frame costs a few rows, not the screen.
void DrawGrid(Console& console) {
    ConsoleDrawing& view = console.drawing;
    for (int row = 0; row < kConsoleRows; ++row) {
        if (!view.rowDirty[row]) continue;
        for (int column = 0; column < kConsoleColumns; ++column) DrawCell(console, row, column);
        view.rowDirty[row] = false;
    }
    refresh();
    view.dirty = false;
    clock_gettime(CLOCK_MONOTONIC, &view.lastDraw);
}

bool RedrawIntervalPassed(const ConsoleDrawing& view) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long passed = (now.tv_sec - view.lastDraw.tv_sec) * 1'000'000'000LL +
                       (now.tv_nsec - view.lastDraw.tv_nsec);
    return passed >= kRedrawIntervalNs;
}

void MarkChanged(Console& console, int firstRow, int lastRow) {
    ConsoleDrawing& view = console.drawing;
    for (int row = firstRow; row <= lastRow; ++row) view.rowDirty[row] = true;
    view.dirty = true;
    if (console.onTerminal) ConsoleRefresh(console, false);
}

void RepaintAfterResize(Console& console) {
    terminalResized = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    for (bool& rowDirty : console.drawing.rowDirty) rowDirty = true;
    DrawGrid(console);
}

// The curses session and the keyboard in use put back, whoever owns the console:
// the exit hook's, and the end of ConsoleStop.
void EndCursesSession() {
    if (session.screen == nullptr) return;
    sigaction(SIGWINCH, &session.previousWinch, nullptr);
    curs_set(1);
    endwin();
    ForgetScreenExit();
    delscreen(session.screen);
    session.screen = nullptr;
}

void StopConsoleInUse() {
    StopKeyboardInUse();
    EndCursesSession();
    RestoreModeOfKeyboardInUse();
}

}  // namespace

void ConsoleReset(Console& console) {
    for (auto& row : console.cells)
        for (ConsoleCell& cell : row) cell = ConsoleCell{' ', 0x07};
    console.cursorRow = 0;
    console.cursorColumn = 0;
    console.monochrome = false;
    console.mirrored = false;
    console.progressLines = ProgressLines{};
}

void ConsoleUseMonochrome(Console& console, bool monochrome) { console.monochrome = monochrome; }

void ConsoleStart(Console& console, Keyboard& keyboard) {
    if (console.onTerminal) return;
    ConsoleReset(console);
    SaveTerminalMode(keyboard);
    if (!session.exitHookSet) {
        std::atexit(StopConsoleInUse);
        session.exitHookSet = true;
    }
    console.noColours = NoColorRequested();
    if (OwnsTerminal(STDOUT_FILENO) && WindowHoldsTheDisplay() && OpenCurses(console)) {
        console.onTerminal = true;
        WatchResizes();
        MarkChanged(console, 0, kConsoleRows - 1);
        DrawGrid(console);
    }
    KeyboardStart(keyboard);
}

void ConsoleStop(Console& console) {
    console.onTerminal = false;
    StopConsoleInUse();
}

void ConsoleSetCursor(Console& console, int row, int column) {
    console.cursorRow = row;
    console.cursorColumn = column;
}

// Like the video BIOS, the row is written from the cursor on and the cursor
// stays; a count past the row's end runs on into the next rows and stops at
// the end of the screen.
void ConsoleWriteChar(Console& console, uint8_t ch, uint8_t attr, int count) {
    int row = console.cursorRow;
    int column = console.cursorColumn;
    if (row < 0 || row >= kConsoleRows || column < 0 || column >= kConsoleColumns) return;
    int cell = row * kConsoleColumns + column;
    int end = cell + count;
    if (end > kConsoleRows * kConsoleColumns) end = kConsoleRows * kConsoleColumns;
    for (int at = cell; at < end; ++at) console.cells[at / kConsoleColumns][at % kConsoleColumns] = {ch, attr};
    if (end > cell) MarkChanged(console, row, (end - 1) / kConsoleColumns);
}

void ConsoleScrollUp(Console& console, int top, int left, int bottom, int right, int lines, uint8_t attr) {
    if (right >= kConsoleColumns) right = kConsoleColumns - 1;
    if (bottom >= kConsoleRows) bottom = kConsoleRows - 1;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            console.cells[row][column] = row + lines <= bottom ? console.cells[row + lines][column]
                                                               : ConsoleCell{' ', attr};
    MarkChanged(console, top, bottom);
}

void ConsoleRefresh(Console& console, bool force) {
    if (!console.onTerminal) return;
    if (terminalResized) RepaintAfterResize(console);
    if (!console.drawing.dirty) return;
    if (force || RedrawIntervalPassed(console.drawing)) DrawGrid(console);
}

void ConsolePlainLine(const Console& console, std::string_view text) {
    if (console.onTerminal) return;
    std::fprintf(stderr, "%s\n", EscapedText(text).c_str());
}

void ConsolePlainLines(const Console& console, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) ConsolePlainLine(console, line);
}

}  // namespace tavro
