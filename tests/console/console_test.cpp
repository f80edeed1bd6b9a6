// The three console operations on the grid, as the video services behave.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_reports.h"
#include "console/cp437.h"
#include "console/keyboard.h"
#include "console/status_screen.h"
#include "core/reports.h"
#include "screen_snapshot.h"

using namespace tavro;

namespace {

// Each test starts from a grid in which row r holds the letter 'A' + r in every column with
// attribute 0x1F, so a cell's letter tells which row it came from and a changed attribute shows
// that it was written.
class ConsoleTest : public testing::Test {
protected:
    Console console;
    void SetUp() override {
        ConsoleReset(console);
        for (int row = 0; row < kConsoleRows; ++row)
            for (int column = 0; column < kConsoleColumns; ++column)
                console.cells[row][column] = {static_cast<uint8_t>('A' + row), 0x1F};
    }
};

TEST_F(ConsoleTest, WriteCharRepeatsAtTheCursorAndLeavesItThere) {
    ConsoleSetCursor(console, 3, 10);
    ConsoleWriteChar(console, 0x07, 0x4E, 5);   // a control code is a glyph, not a bell
    // Columns 10 to 14 are written, while 9 and 15 keep row 3's 'D'. The last D is a literal of
    // its own because a \x escape takes in every hex digit after it, and D is one.
    EXPECT_EQ("D\x07\x07\x07\x07\x07" "D", RowText(console, 3, 9, 15));
    EXPECT_EQ(0x4E, console.cells[3][14].attr);
    EXPECT_EQ(0x1F, console.cells[3][15].attr);
    EXPECT_EQ(3, console.cursorRow);
    EXPECT_EQ(10, console.cursorColumn);
}

TEST_F(ConsoleTest, ScrollUpMovesTheWindowAndBlanksTheFreedRow) {
    // The window's edges are inclusive: rows 9 to 15, and columns 42 to 74, which is 33 cells.
    // Moving up by one brings row 10's 'K' to row 9 and row 15's 'P' to row 14.
    ConsoleScrollUp(console, 9, 42, 15, 74, 1, 0x70);
    EXPECT_EQ(std::string(33, 'K'), RowText(console, 9, 42, 74));
    EXPECT_EQ(std::string(33, 'P'), RowText(console, 14, 42, 74));
    EXPECT_EQ(std::string(33, ' '), RowText(console, 15, 42, 74));
    EXPECT_EQ(0x70, console.cells[15][42].attr);
    EXPECT_EQ('P', console.cells[15][41].ch);   // outside the window
    EXPECT_EQ('J', console.cells[9][75].ch);
}

TEST_F(ConsoleTest, ScrollCountZeroBlanksTheWholeWindowAndColumn80IsTheLast) {
    // Count 0 clears the window instead of moving it. The right edge of 80 is one past the last
    // index of an 80-cell row, so it has to be cut to the row's end.
    ConsoleScrollUp(console, 0, 0, 24, 80, 0, 0x07);
    for (int row = 0; row < kConsoleRows; ++row) EXPECT_EQ(std::string(80, ' '), RowText(console, row));
}

TEST(Cp437, GlyphsOfTheStatusDisplay) {
    EXPECT_EQ(U'\u2591', Cp437ToUnicode(176));
    EXPECT_EQ(U'\u2592', Cp437ToUnicode(177));
    EXPECT_EQ(U'\u2588', Cp437ToUnicode(219));
    EXPECT_EQ(U'\u258C', Cp437ToUnicode(221));
    EXPECT_EQ(U'\u2590', Cp437ToUnicode(222));
    EXPECT_EQ(U'\u00B7', Cp437ToUnicode(250));
    EXPECT_EQ(U'\u221A', Cp437ToUnicode(251));
    EXPECT_EQ(U'A', Cp437ToUnicode('A'));
    EXPECT_EQ(U'\u00C7', Cp437ToUnicode(0x80));
    EXPECT_EQ(U'\u00A0', Cp437ToUnicode(0xFF));
    // 0x7F is a drawable glyph here, not the DEL control code.
    EXPECT_EQ(U'\u2302', Cp437ToUnicode(0x7F));
}

// Two consoles side by side, as two runs in one process have them: what the tables
// of one report lands on its own grid and messages, never on the other's.
TEST(ConsoleOwnership, EachConsolesTablesDrawOnItAlone) {
    Console first, second;
    Keyboard firstKeys, secondKeys;
    ConsoleReset(first);
    ConsoleReset(second);
    const Reports firstReports = ConsoleReportsFor(first, firstKeys);
    const Reports secondReports = ConsoleReportsFor(second, secondKeys);

    ReportRetry(firstReports.transfer, "Retry #1", 1);
    // The cursor is placed first because MirrorWrites takes no position; the 'Z' is expected at
    // row 2, column 3.
    MirrorPlacesCursor(secondReports.mirror, 2, 3);
    MirrorWrites(secondReports.mirror, 'Z');

    EXPECT_EQ(first.shownMessage, "Retry #1");
    EXPECT_TRUE(second.shownMessage.empty());
    EXPECT_EQ(second.cells[2][3].ch, 'Z');
    EXPECT_EQ(first.cells[2][3].ch, ' ');
    // Addresses are compared, so a table that led to a copy of its console or keyboard would fail.
    EXPECT_EQ(&ConsoleOf(secondReports.console), &second);
    EXPECT_EQ(&KeyboardOf(firstReports.console), &firstKeys);
    EXPECT_EQ(&KeyboardOf(secondReports.console), &secondKeys);
}

}  // namespace
