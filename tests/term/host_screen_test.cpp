// The host screen: the unclamped cursor and its cell, the clears, the row-23
// options and the console mirror.
#include "console/console.h"
#include "term_script.h"

using namespace tavro;

namespace {

// Calls the host screen's functions directly and compares cells, cursor and console afterwards;
// one mirror test sends bytes through the pump instead. StartTermRun first fills the 80 by 25
// cells with dots, so a blank found later was put there by the code under test. The cursor keeps
// the column and row it was given, while writes and clears work from a cell derived from them.
// Tests that blank cells case by case build a new run for each, since leftover blanks would spoil
// the next.
class HostScreenTest : public RunFixture {
protected:
    void SetUp() override { StartTermRun(*this, 2); }
};

struct CellCase {
    int16_t column, row;
    uint16_t cell;
};

TEST_F(HostScreenTest, CursorCellOfEveryKindOfPosition) {
    // The cell is row * 80 + column, and a result outside 0 to 1999 becomes 1999. Column 80 of row
    // 3 is thus 320, the start of row 4, and column -1 is 239, the end of row 2. Row 820 gives
    // 65600, which would wrap to 64 in 16 bits, so the product needs a wider type.
    const CellCase cases[] = {
        {0, 0, 0},       {5, 3, 245},     {79, 24, 1999},   {80, 24, 1999},  {80, 3, 320},
        {-1, 0, 1999},   {0, -1, 1999},   {-1, 3, 239},     {0, 25, 1999},   {79, 25, 1999},
        {0, 820, 1999},  {-32768, 0, 1999}, {32767, 0, 1999}, {0, 32767, 1999}, {-32768, -32768, 1999},
    };
    for (const CellCase& c : cases) {
        MoveCursor(terminal, c.column, c.row);
        EXPECT_EQ(hostScreen.cursorCell, c.cell) << c.column << "," << c.row;
        EXPECT_EQ(hostScreen.column, c.column);
        EXPECT_EQ(hostScreen.row, c.row);
    }
}

TEST_F(HostScreenTest, WriteDoesNotMoveTheCursor) {
    MoveCursor(terminal, 0, 25);
    WriteAtCursor(terminal, 'k');
    EXPECT_EQ(hostScreen.cells[1999], 'k');
    EXPECT_EQ(hostScreen.row, 25);
}

struct ClearCase {
    const char* name;
    void (*clear)(Terminal&);
    int16_t column, row;
    uint16_t firstBlank, lastBlank;   // lastBlank < firstBlank: nothing blanked
};

TEST_F(HostScreenTest, Clears) {
    // The cursor's cell is included: column 5 of row 3 is 245, and its line ends at 319. Below the
    // grid the clamped cell 1999 is blanked. Columns 80 and -1 blank nothing in a line clear,
    // although their cells, 320 and 239, are on the screen; going by the cell would wipe part of a
    // neighbouring row.
    const ClearCase cases[] = {
        {"screen", ClearScreen, 7, 7, 0, 1999},
        {"to end of screen", ClearToEndOfScreen, 5, 3, 245, 1999},
        {"to end of screen below the grid", ClearToEndOfScreen, 0, 30, 1999, 1999},
        {"to start of screen", ClearToStartOfScreen, 5, 3, 0, 245},
        {"to start of screen at home", ClearToStartOfScreen, 0, 0, 0, 0},
        {"to end of line", ClearToEndOfLine, 5, 3, 245, 319},
        {"to end of line at column 80", ClearToEndOfLine, 80, 3, 1, 0},
        {"to end of line at column -1", ClearToEndOfLine, -1, 3, 1, 0},
        {"to end of line below the grid", ClearToEndOfLine, 0, 25, 1999, 1999},
        {"to end of line on the last row", ClearToEndOfLine, 10, 24, 1930, 1999},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun run;
        StartTermRun(run, 2);
        MoveCursor(run.terminal, c.column, c.row);
        c.clear(run.terminal);
        for (uint16_t i = 0; i < kScreenCells; ++i) {
            bool blank = i >= c.firstBlank && i <= c.lastBlank;
            ASSERT_EQ(run.hostScreen.cells[i], blank ? ' ' : '.') << "cell " << i;
        }
        EXPECT_EQ(run.hostScreen.column, c.column);
        EXPECT_EQ(run.hostScreen.row, c.row);
    }
}

struct StatusCase {
    const char* name;
    bool jump, zap;
    int16_t fromColumn, fromRow, toColumn, toRow;
    std::string row23;   // afterwards
};

TEST_F(HostScreenTest, RowTwentyThreeOptions) {
    // A jump right within row 23 blanks from the old column up to, but not including, the new one:
    // 10 to 20 blanks columns 10 to 19. Target 74 still blanks and 75 does not. A zap blanks all
    // 80 cells when the cursor enters from another row at column 0.
    const StatusCase cases[] = {
        {"jump right blanks the skipped cells", true, false, 10, 23, 20, 23, Dots(10) + Spaces(10) + Dots(60)},
        {"jump to column 75 blanks nothing", true, false, 10, 23, 75, 23, Dots(80)},
        {"jump to column 74", true, false, 10, 23, 74, 23, Dots(10) + Spaces(64) + Dots(6)},
        {"jump left blanks nothing", true, false, 20, 23, 10, 23, Dots(80)},
        {"jump from another row blanks nothing", true, false, 10, 22, 20, 23, Dots(80)},
        {"jump from a negative column blanks nothing", true, false, -1, 23, 20, 23, Dots(80)},
        {"jump off", false, false, 10, 23, 20, 23, Dots(80)},
        {"zap from another row to column 0", false, true, 5, 22, 0, 23, Spaces(80)},
        {"zap within the row blanks nothing", false, true, 5, 23, 0, 23, Dots(80)},
        {"zap to column 1 blanks nothing", false, true, 5, 22, 1, 23, Dots(80)},
        {"both on, the zap case", true, true, 5, 22, 0, 23, Spaces(80)},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun run;
        StartTermRun(run, 2);
        MoveCursor(run.terminal, c.fromColumn, c.fromRow);
        // Set between the two moves, so that the case's options govern the second one.
        run.settings.statusJump = c.jump;
        run.settings.statusZap = c.zap;
        MoveCursor(run.terminal, c.toColumn, c.toRow);
        EXPECT_EQ(RowText(run.terminal, 23), c.row23);
        EXPECT_EQ(RowText(run.terminal, 22), Dots(80));
        EXPECT_EQ(RowText(run.terminal, 24), Dots(80));
    }
}

// The console grid before the mirror starts: a pattern that no operation writes.
void FillConsole(Console& console) {
    // Both values differ from the spaces and attribute 7 that the mirror tests expect, so an
    // untouched cell can be told from a written one.
    for (auto& row : console.cells)
        for (ConsoleCell& cell : row) cell = {'#', 0x1F};
}

std::string ConsoleRow(const Console& console, int row) {
    std::string text;
    for (const ConsoleCell& cell : console.cells[row]) text += static_cast<char>(cell.ch);
    return text;
}

TEST_F(HostScreenTest, MirrorOffTouchesNoConsoleCell) {
    FillConsole(console);
    ConsoleSetCursor(console, 9, 9);
    MoveCursor(terminal, 5, 5);
    WriteAtCursor(terminal, 'a');
    ClearScreen(terminal);
    ClearToEndOfLine(terminal);
    ClearToEndOfScreen(terminal);
    ClearToStartOfScreen(terminal);
    EXPECT_EQ(ConsoleRow(console, 0), std::string(80, '#'));
    EXPECT_EQ(ConsoleRow(console, 5), std::string(80, '#'));
    EXPECT_EQ(console.cursorRow, 9);
    EXPECT_EQ(console.cursorColumn, 9);
}

TEST_F(HostScreenTest, MirrorShowsWhatIsWritten) {
    FillConsole(console);
    StartMirror(terminal);
    // The host cells hold dots here, yet the console shows spaces: starting the mirror blanks the
    // console rather than copying the screen.
    EXPECT_EQ(ConsoleRow(console, 0), Spaces(80));
    EXPECT_EQ(console.cells[24][79].attr, 7);
    // The sequence counts from 1, so 3;5 is row 2, column 4; writing 'C' then leaves the cursor at
    // column 5.
    Push("AB" + Esc("[3;5HC"));
    PumpUntilDrained(terminal);
    EXPECT_EQ(ConsoleRow(console, 0).substr(0, 3), "AB ");
    EXPECT_EQ(console.cells[2][4].ch, 'C');
    EXPECT_EQ(console.cells[2][4].attr, 7);
    EXPECT_EQ(console.cursorRow, 2);
    EXPECT_EQ(console.cursorColumn, 5);
}

TEST_F(HostScreenTest, MirrorWindowsOfTheClears) {
    struct MirrorCase {
        const char* name;
        void (*clear)(Terminal&);
        int16_t column, row;
        std::string row2, row3, row4;
    };
    const std::string hashes(80, '#');
    const MirrorCase cases[] = {
        {"to end of screen", ClearToEndOfScreen, 5, 3, hashes, std::string(5, '#') + Spaces(75), Spaces(80)},
        {"to start of screen", ClearToStartOfScreen, 5, 3, Spaces(80), Spaces(6) + std::string(74, '#'), hashes},
        {"to end of line", ClearToEndOfLine, 5, 3, hashes, std::string(5, '#') + Spaces(75), hashes},
        {"to end of line at column 80", ClearToEndOfLine, 80, 3, hashes, hashes, hashes},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun run;
        StartTermRun(run, 2);
        StartMirror(run.terminal);
        MoveCursor(run.terminal, c.column, c.row);
        // Filled after StartMirror, which blanks the console; in the other order the hashes would
        // be gone before the clear ran.
        FillConsole(run.console);
        c.clear(run.terminal);
        EXPECT_EQ(ConsoleRow(run.console, 2), c.row2);
        EXPECT_EQ(ConsoleRow(run.console, 3), c.row3);
        EXPECT_EQ(ConsoleRow(run.console, 4), c.row4);
    }
}

TEST_F(HostScreenTest, MirrorFollowsTheCellOfAnOffScreenCursor) {
    StartMirror(terminal);
    // Row 30 clamps to cell 1999, console row 24, column 79. Column 81 of row 2 is cell 241, so
    // the next write shows at row 3, column 1.
    MoveCursor(terminal, 3, 30);
    WriteAtCursor(terminal, 'w');
    EXPECT_EQ(console.cells[24][79].ch, 'w');
    MoveCursor(terminal, 81, 2);
    WriteAtCursor(terminal, 'v');
    EXPECT_EQ(console.cells[3][1].ch, 'v');
    StopMirror(terminal);
    MoveCursor(terminal, 0, 0);
    WriteAtCursor(terminal, 'u');
    EXPECT_EQ(console.cells[0][0].ch, ' ');
}

}  // namespace
