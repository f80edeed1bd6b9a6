// VT100 and ANSI escape sequences, byte stream in, screen and labels out.
#include "term/parsers.h"
#include "term_script.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace {

// Drives the VT100 parser, and ANSI where it differs, with timed byte streams and compares the
// trace, cursor and screen with what is expected. Most cases are rows of one table; the tests
// after it cover exact waiting time and parameter width, which need the run itself. Cells start as
// dots, so spaces show exactly what an erase reached.
const std::string kDots = Dots(80);
const std::string kBlankRow = Spaces(80);

// Positions in H and f count from 1 and a zero or absent one means 1, so ESC [ 5 ; 10 H ends at
// column 9, row 4. Relative moves are not clamped: 78 + 3 gives column 81, and 2 - 5 gives -3.
// Numbered sequences stop at 20 bytes: ESC [ and 18 of 19 digits are consumed, and the last digit
// prints. Private mode stops at 26, so 23 of 30 digits go and 7 print. With 18 ticks to a second,
// a second byte at 50 ticks is inside the three-second wait (54) and one at 60 is not.
const ScriptCase kVt100Cases[] = {
    {"run, escape, run", {{"AB" + Esc("[HCD")}}, "chars/2|gotoxy/3|chars/2", 2, 0, {{0, "CD" + Dots(78)}}},
    {"home with zero parameters", {{Esc("[0;0H")}}, "gotoxy/6", 0, 0, {}, "", 5, 5},
    {"row and column", {{Esc("[5;10H")}}, "gotoxy/7", 9, 4},
    {"column only", {{Esc("[;5H")}}, "gotoxy/5", 4, 0, {}, "", 7, 7},
    {"row only", {{Esc("[7H")}}, "gotoxy/4", 0, 6},
    {"f is H", {{Esc("[2;3f")}}, "gotoxy/6", 2, 1},
    {"up off the top lands in the last cell", {{Esc("[AX")}}, "up n/3|chars/1", 4, -1,
     {{0, kDots}, {24, Dots(79) + "X"}}, "", 3, 0},
    {"right beyond the row", {{Esc("[3C")}}, "right n/4", 81, 2, {}, "", 78, 2},
    {"left below column 0", {{Esc("[5D")}}, "left n/4", -3, 2, {}, "", 2, 2},
    {"zero count moves one", {{Esc("[0A") + Esc("[B") + Esc("[B")}}, "up n/4|down n/3|down n/3", 4, 6, {}, "", 4, 5},
    {"clear screen keeps the cursor", {{Esc("[2J")}}, "cls/4", 5, 3, {{0, kBlankRow}, {24, kBlankRow}}, "", 5, 3},
    {"clear with an unknown parameter", {{Esc("[3J")}}, "junk/4", 5, 3, {{0, kDots}}, "", 5, 3},
    {"clear to end of screen", {{Esc("[J")}}, "cleos/3", 5, 3,
     {{2, kDots}, {3, Dots(5) + Spaces(75)}, {24, kBlankRow}}, "", 5, 3},
    {"clear to start of screen", {{Esc("[1J")}}, "clsos/4", 5, 3,
     {{0, kBlankRow}, {2, kBlankRow}, {3, Spaces(6) + Dots(74)}, {4, kDots}}, "", 5, 3},
    {"clear to end of line", {{Esc("[0K")}}, "cleoln/4", 5, 3, {{3, Dots(5) + Spaces(75)}, {4, kDots}}, "", 5, 3},
    {"line clears that are ignored", {{Esc("[1K") + Esc("[2K") + Esc("[4K")}}, "*-clsol/4|*-clln/4|junk/4", 5, 3,
     {{3, kDots}}, "", 5, 3},
    {"private mode consumed whole", {{Esc("[?7hX")}}, "*-q mark/5|chars/1", 1, 0, {{0, "X."}}},
    {"private mode cut at 26 bytes", {{Esc("[?" + std::string(30, '1'))}}, "*-q mark/26|chars/7", 7, 0,
     {{0, "1111111."}}},
    {"nineteen digits overflow the sequence", {{Esc("[" + std::string(19, '1') + "X")}}, "*-no ansi/20|chars/2", 2, 0,
     {{0, "1X."}}},
    {"ten semicolons are too many", {{Esc("[;;;;;;;;;;Q")}}, "*-no ansi/12|chars/1", 1, 0, {{0, "Q."}}},
    {"nine parameters fill exactly 20 bytes", {{Esc("[1;2;3;4;5;6;7;8;9m")}}, "*-attr/20", 0, 0, {{0, kDots}}},
    {"backslash before the final", {{Esc("[2\\J")}}, "cls/5", 0, 0, {{0, kBlankRow}}},
    {"control character ends the sequence", {{Esc("[1\rX")}}, "junk/4|chars/1", 1, 0, {{0, "X."}}},
    {"new line", {{Esc("E")}}, "crlf/2", 0, 4, {}, "", 5, 3},
    {"index down", {{Esc("D")}}, "down/2", 5, 4, {}, "", 5, 3},
    {"reverse index up", {{Esc("M")}}, "up/2", 5, 2, {}, "", 5, 3},
    {"save and restore", {{Esc("7") + Esc("[10;10H") + Esc("8")}}, "save pos/2|gotoxy/8|rest pos/2", 5, 3, {}, "", 5, 3},
    {"restore without save homes", {{Esc("8")}}, "rest pos/2", 0, 0, {}, "", 5, 3},
    {"line size consumed with its byte", {{Esc("#5")}}, "*-single w/3", 0, 0, {{0, kDots}}},
    {"character sets", {{Esc("(B") + Esc(")0")}}, "*-graphics/3|*-g1 chars/3", 0, 0, {{0, kDots}}},
    {"identification requests get no answer", {{Esc("Z") + Esc("[c") + Esc("[0c")}}, "*-term id/2|*-da req/3|*-da req/4", 0, 0},
    {"ignored control sequences",
     {{Esc("[2L") + Esc("[M") + Esc("[3P") + Esc("[4h") + Esc("[4i") + Esc("[4l") + Esc("[1;7m") + Esc("[1;24r")}},
     "*-ins ln/4|*-del ln/3|*-del clt/4|*-sm set/4|*-? (1)/4|*-? (2)/4|*-attr/6|*-min row/7", 0, 0, {{0, kDots}}},
    {"unknown final", {{Esc("[5z")}}, "junk/4", 0, 0},
    {"unknown second byte", {{Esc("q5")}}, "junk/2|chars/1", 1, 0, {{0, "5."}}},
    {"sequence split within the byte wait", {{Esc("[1")}, {"0;20H", 30}}, "gotoxy/8", 19, 9},
    {"sequence split beyond the byte wait", {{Esc("[1")}, {"0H", 40}}, "*-no ansi/3|chars/2", 2, 0, {{0, "0H."}}},
    {"third byte within five seconds", {{Esc("[")}, {"H", 80}}, "gotoxy/3", 0, 0, {}, "", 5, 5},
    {"third byte of a character set too late", {{Esc("(")}, {"B", 40}}, "*-graphics/2|chars/1", 1, 0, {{0, "B."}}},
    {"second byte within three seconds", {{Esc("")}, {"D", 50}}, "down/2", 0, 1},
    {"lone ESC", {{Esc("")}, {"D", 60}}, "lone ESC/1|chars/1", 1, 0, {{0, "D."}}},
};

TEST(Vt100Parser, Script) {
    for (const ScriptCase& c : kVt100Cases) RunScriptCase(kVt100, c);
}

// The same ESC [ 2 J leaves the cursor at 5, 3 under VT100 but moves it to 0, 0 here. ESC [ J is
// the counterpart: it erases from the cursor on, leaves row 2 alone and does not home, so the
// difference is confined to the full clear.
TEST(Vt100Parser, AnsiClearScreenAlsoHomes) {
    RunScriptCase(kAnsi, {"ansi clear", {{Esc("[2J")}}, "cls/4", 0, 0, {{3, kBlankRow}}, "", 5, 3});
    RunScriptCase(kAnsi, {"ansi clear to end", {{Esc("[J")}}, "cleos/3", 5, 3, {{2, kDots}}, "", 5, 3});
}

TEST(Vt100Parser, EscapeBracketAloneWaitsFiveThenTwoSeconds) {
    TestRun run;
    StartTermRun(run, kVt100);
    run.Push(Esc("["));
    // Due at tick 127, one past the two waits together (90 + 36 = 126), so the parser has to give
    // up before this byte exists.
    run.Push("X", 5 * 18 + 2 * 18 + 1);
    PumpReceived(run.terminal, 0);
    // Just ESC and [ are consumed. The X is absent from the trace and cell 0 is still a dot,
    // because the single pump ends before it arrives.
    EXPECT_EQ(run.consumedLog, "*-no ansi/2");
    // An exact count: a shorter wait would abandon slow sequences early, and a longer one would
    // let the X be taken as part of this one.
    EXPECT_EQ(run.ReadTicks(), 7u * 18);
    EXPECT_EQ(run.hostScreen.cells[0], '.');
}

TEST(Vt100Parser, ParametersAreSixteenBit) {
    TestRun run;
    StartTermRun(run, kVt100);
    MoveCursor(run.terminal, 4, 4);
    // 65535 in sixteen signed bits is -1, and moving up by -1 from row 4 gives row 5. A wider
    // parameter would send the cursor far above the screen instead.
    run.Push(Esc("[65535A"));   // -1: the count is taken as it stands
    PumpUntilDrained(run.terminal);
    EXPECT_EQ(run.hostScreen.row, 5);
}

// The byte after ESC selects the row, so it has to be unique; the inner loop looks only at later
// rows, which covers each pair once.
TEST(Vt100Parser, TableHasOneRowPerSecondByte) {
    std::span<const EscapeRow> table = Vt100EscapeTable();
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].second, table[j].second);
}

}  // namespace
