// TV950/PC3270 escape sequences and control characters.
#include "term/parsers.h"
#include "term_script.h"

using namespace tavro;

namespace {

// Feeds scripted byte streams to the TV950 parser and checks the trace of what was consumed, the
// final cursor and chosen rows. The screen starts full of dots, so an untouched cell reads '.' and
// an erased one reads as a space; that is how a clear is told from a sequence that was consumed
// and ignored. The table at the end is checked on its own, without a run.
const std::string kDots = Dots(80);
const std::string kBlankRow = Spaces(80);

// A row gives the bytes with their arrival ticks, the trace as label/byte count, the final column
// and row, the screen rows to compare, and last the starting column and row. Address bytes carry
// an offset of 32: in ESC = 5 * the '5' (53) is row 21 and the '*' (42) is column 10. Status text
// takes at most 80 bytes after ESC f, hence status/82 with the next five printed. A gap of 30
// ticks continues it, 40 ends it.
const ScriptCase kTv950Cases[] = {
    {"address", {{Esc("=5*")}}, "gotoxy/4", 10, 21},
    {"address cut short", {{Esc("=5")}}, "gotoxy/3", 7, 7, {}, "", 7, 7},
    {"address split across arrivals", {{Esc("=")}, {"5*", 80}}, "gotoxy/4", 10, 21},
    {"set line", {{Esc("[5")}}, "setline/3", 7, 21, {}, "", 7, 2},
    {"set column", {{Esc("]5")}}, "setcol/3", 21, 2, {}, "", 7, 2},
    {"set line cut short", {{Esc("[")}}, "setline/2", 7, 2, {}, "", 7, 2},
    {"clear screen keeps the cursor", {{Esc("*") + Esc(":")}}, "cls/2|cls/2", 5, 3, {{0, kBlankRow}}, "", 5, 3},
    {"clear to end of line", {{Esc("T")}}, "cleoln/2", 5, 3, {{3, Dots(5) + Spaces(75)}, {4, kDots}}, "", 5, 3},
    {"clear to end of line, lower case", {{Esc("t")}}, "cleoln/2", 5, 3, {{3, Dots(5) + Spaces(75)}}, "", 5, 3},
    {"clear to end of screen", {{Esc("Y")}}, "cleos/2", 5, 3, {{2, kDots}, {4, kBlankRow}}, "", 5, 3},
    {"clear to end of screen, lower case", {{Esc("y")}}, "cleos/2", 5, 3, {{2, kDots}, {4, kBlankRow}}, "", 5, 3},
    {"reverse line feed", {{Esc("j")}}, "reverse lf/2", 5, 2, {}, "", 5, 3},
    {"three-byte sequences ignored", {{Esc("!1") + Esc(".2") + Esc("Z3") + Esc("\\4") + Esc("e5")}},
     "junk/3|junk/3|junk/3|junk/3|junk/3", 0, 0, {{0, kDots}}},
    {"five-byte sequences ignored", {{Esc("-abc") + Esc("xabc")}}, "junk/5|junk/5", 0, 0, {{0, kDots}}},
    {"five-byte sequence cut short", {{Esc("-ab")}}, "junk/4", 0, 0, {{0, kDots}}},
    {"status text", {{Esc("fABC\r")}}, "status/6", 0, 0, {{0, kDots}}},
    {"status text without CR", {{Esc("f" + std::string(80, 's') + "ABCDE")}}, "status/82|chars/5", 5, 0,
     {{0, "ABCDE."}}},
    {"status text cut short", {{Esc("fAB")}, {"C\r", 40}}, "status/4|chars/2", 0, 1, {{0, "C."}}},
    {"status text byte by byte", {{Esc("fA")}, {"B", 30}, {"\r", 60}}, "status/5", 0, 0, {{0, kDots}}},
    {"form feed moves right", {{"\x0c"}}, "chars/1", 6, 3, {}, "", 5, 3},
    {"vertical tab moves up", {{"\x0b"}}, "chars/1", 5, 2, {}, "", 5, 3},
    {"NAK moves down", {{"\x15"}}, "chars/1", 5, 4, {}, "", 5, 3},
    {"SUB clears and homes", {{"\x1a"}}, "chars/1", 0, 0, {{3, kBlankRow}}, "", 5, 3},
    {"LF, NUL and high bytes do nothing", {{std::string("\n\0\x80\xff", 4)}}, "chars/4", 5, 3, {{3, kDots}}, "", 5, 3},
    {"CR after a wrap reaches the handler and does nothing", {{"AB\r"}}, "chars/3", 1, 1,
     {{0, Dots(79) + "A"}, {1, "B."}}, "", 79, 0},
    {"unknown second byte", {{Esc("G4")}}, "junk/2|chars/1", 1, 0, {{0, "4."}}},
};

TEST(Tv950Parser, Script) {
    for (const ScriptCase& c : kTv950Cases) RunScriptCase(kTv950, c);
}

TEST(Tv950Parser, ControlCharactersAreIgnoredByOtherTypes) {
    for (uint8_t type : {kFtterm, kVt100, kAnsi, kHydra})
        RunScriptCase(type, {"controls", {{"\x0b\x0c\x15\x1a\n"}}, "chars/5", 5, 3, {{3, kDots}}, "", 5, 3});
}

// A sequence is chosen by the byte after ESC, so two rows with the same byte would be ambiguous.
// Starting j at i + 1 compares each pair once and no row with itself.
TEST(Tv950Parser, TableHasOneRowPerSecondByte) {
    std::span<const EscapeRow> table = Tv950EscapeTable();
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].second, table[j].second);
}

}  // namespace
