// The terminal type table: one row a code, TERMTYPE= choices that no two rows
// share, and VT100 for a code outside the table.
#include <set>
#include <string>
#include <vector>

#include "term/terminal_types.h"
#include "term_script.h"

using namespace tavro;

namespace {

TEST(TerminalTypes, OneRowForEachCodeFromOneToFive) {
    std::set<int> codes;
    for (const TerminalType& type : TerminalTypes()) {
        EXPECT_TRUE(codes.insert(type.code).second) << "code " << int{type.code} << " twice";
        EXPECT_NE(type.parseEscape, nullptr) << type.name;
        EXPECT_NE(std::string(type.name), "") << int{type.code};
    }
    EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(FindTerminalType(0), nullptr);
    EXPECT_EQ(FindTerminalType(6), nullptr);
}

// The keyword takes the first row whose choice begins the value: choices that
// begin one another would make the order of the rows matter.
TEST(TerminalTypes, NoChoiceBeginsAnother) {
    std::vector<std::string_view> choices;
    for (const TerminalType& type : TerminalTypes())
        for (std::string_view choice : type.choices)
            if (!choice.empty()) choices.push_back(choice);
    for (size_t i = 0; i < choices.size(); ++i)
        for (size_t j = 0; j < choices.size(); ++j)
            if (i != j) {
                EXPECT_FALSE(choices[j].starts_with(choices[i])) << choices[i] << " / " << choices[j];
            }
}

// A code that no row has is read as VT100: ESC [ 2 J clears and leaves the cursor.
TEST(TerminalTypes, CodeOutsideTheTableRunsAsVt100) {
    TestRun run;
    StartTermRun(run, 9);
    MoveCursor(run.terminal, 5, 3);
    run.Push(Esc("[2J") + Esc("[A"));
    PumpUntilDrained(run.terminal);
    EXPECT_EQ(RowText(run.terminal, 0), std::string(80, ' '));
    EXPECT_EQ(run.hostScreen.column, 5);
    EXPECT_EQ(run.hostScreen.row, 2);
}

}  // namespace
