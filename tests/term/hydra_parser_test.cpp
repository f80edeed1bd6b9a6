// HYDRA/PCCR escape sequences.
#include "term/parsers.h"
#include "term_script.h"

using namespace tavro;

namespace {

// Runs HYDRA sequences through RunScriptCase, which checks the pumped result and then decodes the
// same bytes cut at every position. A second test compares the escape table's rows pairwise, so
// that no second byte has two meanings.
const std::string kDots = Dots(80);
const std::string kBlankRow = Spaces(80);

// Address bytes are biased by 32, row first: 0x25 0x2a is row 5, column 10. Cut short, the address
// is dropped as junk and the cursor stays. An unknown second byte is dropped with its ESC, so the
// '4' after it prints.
const ScriptCase kHydraCases[] = {
    {"clear keeps the cursor, home then homes", {{Esc("E") + "X" + Esc("H")}}, "cls/2|chars/1|home/2", 0, 0,
     {{0, kBlankRow}, {3, Spaces(5) + "X" + Spaces(74)}}, "", 5, 3},
    {"clear by J", {{Esc("J")}}, "cls/2", 5, 3, {{24, kBlankRow}}, "", 5, 3},
    {"relative moves", {{Esc("A") + Esc("I") + Esc("B") + Esc("C") + Esc("C") + Esc("D")}},
     "up/2|up/2|down/2|right/2|right/2|left/2", 6, 2, {}, "", 5, 3},
    {"clear to end of line", {{Esc("K")}}, "cleoln/2", 5, 3, {{3, Dots(5) + Spaces(75)}, {4, kDots}}, "", 5, 3},
    {"address", {{Esc("Y\x25\x2a")}}, "gotoxy/4", 10, 5},
    {"address cut short is junk", {{Esc("Y\x25")}}, "junk/3", 7, 7, {}, "", 7, 7},
    {"address split across arrivals", {{Esc("Y\x25")}, {"\x2a", 85}}, "gotoxy/4", 10, 5},
    {"attribute", {{Esc("S1") + "A"}}, "attr/3|chars/1", 1, 0, {{0, "A."}}},
    {"attribute cut short", {{Esc("S")}}, "attr/2", 0, 0, {{0, kDots}}},
    {"unknown second byte", {{Esc("L4")}}, "junk/2|chars/1", 1, 0, {{0, "4."}}},
};

TEST(HydraParser, Script) {
    for (const ScriptCase& c : kHydraCases) RunScriptCase(kHydra, c);
}

TEST(HydraParser, TableHasOneRowPerSecondByte) {
    std::span<const EscapeRow> table = HydraEscapeTable();
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].second, table[j].second);
}

}  // namespace
