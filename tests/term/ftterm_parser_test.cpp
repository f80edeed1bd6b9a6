// FTTERM/3101 escape sequences, its two replies and the repeat sequence.
#include "term/parsers.h"
#include "term_script.h"

using namespace tavro;

namespace {

// A row of dots is one the sequence left alone, which tells it apart from a row cleared to spaces.
const std::string kDots = Dots(80);
const std::string kBlankRow = Spaces(80);

// Addresses and counts carry a bias of 0x20. In the first case 0x25 gives row 5 and 0x2a gives
// column 10; the cursor reply applies the same bias in the other direction, so column 10, row 3
// comes back as 0x23 0x2a. Repeat counts from 6 to 80 are accepted: '&' is 6 and 'p' is 80, while
// '%' (5) and 'q' (81) are junk. Repeating a backspace with ' (7) moves column 10 to 3. The number
// after each slash counts the bytes consumed, ESC included.
const ScriptCase kFttermCases[] = {
    {"address", {{Esc("Y\x25\x2a")}}, "gotoxy/4", 10, 5},
    {"address by X", {{Esc("X\x21\x22")}}, "gotoxy/4", 2, 1},
    {"address below the bias", {{Esc("Y\x1f\x20") + "Q"}}, "gotoxy/4|chars/1", 1, -1, {{24, Dots(79) + "Q"}}},
    {"address cut short", {{Esc("Y\x25")}}, "gotoxy/3", 7, 7, {}, "", 7, 7},
    {"address split across arrivals", {{Esc("Y")}, {"\x25\x2a", 80}}, "gotoxy/4", 10, 5},
    {"relative moves", {{Esc("A") + Esc("B") + Esc("B") + Esc("C") + Esc("D") + Esc("D")}},
     "up/2|down/2|down/2|right/2|left/2|left/2", 4, 4, {}, "", 5, 3},
    {"home", {{Esc("H")}}, "home/2", 0, 0, {}, "", 5, 3},
    {"clear to end of line", {{Esc("I")}}, "cleoln/2", 5, 3, {{3, Dots(5) + Spaces(75)}, {4, kDots}}, "", 5, 3},
    {"clear to end of screen", {{Esc("J")}}, "cleos/2", 5, 3, {{2, kDots}, {3, Dots(5) + Spaces(75)}, {4, kBlankRow}}, "", 5, 3},
    {"clear screen keeps the cursor", {{Esc("L")}}, "cls/2", 5, 3, {{0, kBlankRow}}, "", 5, 3},
    {"cursor address reply", {{Esc("5")}}, "junk/2", 10, 3, {}, "\x1bY\x23\x2a", 10, 3},
    {"status reply", {{Esc("6")}}, "junk/2", 0, 0, {}, "\x1b\x36@@\r"},
    {"repeat six", {{Esc("]&A")}}, "uncomp/4", 6, 0, {{0, "AAAAAA."}}},
    {"repeat wraps", {{Esc("]&A")}}, "uncomp/4", 3, 1, {{0, Dots(77) + "AAA"}, {1, "AAA."}}, "", 77, 0},
    {"repeat eighty", {{Esc("]pA")}}, "uncomp/4", 80, 0, {{0, std::string(80, 'A')}, {1, kDots}}},
    {"repeat five is junk", {{Esc("]%A")}}, "junk/4", 0, 0, {{0, kDots}}},
    {"repeat eighty-one is junk", {{Esc("]qA")}}, "junk/4", 0, 0, {{0, kDots}}},
    {"repeat count as an unsigned byte", {{Esc("]\x1f" "A")}}, "junk/4", 0, 0, {{0, kDots}}},
    {"repeat cut short", {{Esc("]&")}}, "junk/3", 0, 0, {{0, kDots}}},
    {"repeat of a control character", {{Esc("]'\x08")}}, "uncomp/4", 3, 3, {}, "", 10, 3},
    {"attribute with one byte", {{Esc("[1m")}}, "attr (1)/4", 0, 0, {{0, kDots}}},
    {"attribute with two bytes", {{Esc("[12m")}}, "attr (2)/5", 0, 0, {{0, kDots}}},
    {"attribute cut short", {{Esc("[1")}}, "attr (1)/3", 0, 0, {{0, kDots}}},
    {"bracket repeat at the end of the data", {{Esc("[&B")}}, "uncomp/4", 6, 0, {{0, "BBBBBB."}}},
    {"bracket repeat followed by text", {{Esc("[&BX")}}, "uncomp/4|chars/1", 7, 0, {{0, "BBBBBBX."}}},
    {"bracket repeat out of range", {{Esc("[%BXY")}}, "junk/4|chars/2", 2, 0, {{0, "XY."}}},
    {"unknown second byte", {{Esc("G4")}}, "junk/2|chars/1", 1, 0, {{0, "4."}}},
};

TEST(FttermParser, Script) {
    for (const ScriptCase& c : kFttermCases) RunScriptCase(kFtterm, c);
}

// Simulated time moves only when something sleeps or advances it, so the recorded ticks measure
// the pauses between sends. The four reply bytes leave at ticks 0, 4, 8 and 12.
TEST(FttermParser, RepliesGoOneBytePerSendWithFourTicksAfterEach) {
    TestRun run;
    StartTermRun(run, kFtterm);
    MoveCursor(run.terminal, 10, 3);
    run.Push(Esc("5"));
    PumpUntilDrained(run.terminal);
    ASSERT_EQ(run.scriptedPort.sent.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(run.scriptedPort.sent[i].label, "CURSADDR");
        EXPECT_EQ(run.scriptedPort.sent[i].bytes.size(), 1u);
        EXPECT_EQ(run.scriptedPort.sent[i].atTick, 4 * i);
    }
    // Ending at 16 shows that the last byte is followed by its pause too.
    EXPECT_EQ(run.ReadTicks(), 16u);
}

// The reply is ESC, 6, two @ and a carriage return, each sent alone, so all five records must
// carry the label.
TEST(FttermParser, StatusReplyLabel) {
    TestRun run;
    StartTermRun(run, kFtterm);
    run.Push(Esc("6"));
    PumpUntilDrained(run.terminal);
    ASSERT_EQ(run.scriptedPort.sent.size(), 5u);
    for (const SentRecord& record : run.scriptedPort.sent) EXPECT_EQ(record.label, "STATUS");
}

// The count byte '*' is 0x2a, less 0x20 is ten. Each repeated bell must be answered as a plain one
// would be, with the reset key; the enter key is left empty so that only R can appear in what was
// sent. Ten of them show that the last bell is answered before FatalUnwind leaves the pump.
TEST(FttermParser, RepeatRingsTheBellThroughThePlainRules) {
    TestRun run;
    StartTermRun(run, kFtterm);
    run.settings.resetKey = KeySequence{1, {'R'}};
    run.settings.enterKey = KeySequence{};
    run.Push(Esc("]*\x07"));   // ten bells: the tenth is fatal
    EXPECT_THROW(PumpUntilDrained(run.terminal), FatalUnwind);
    EXPECT_EQ(run.SentBytes(), std::string(10, 'R'));
}

// Compares each pair of rows once. Two rows sharing a second byte would make the meaning of that
// sequence depend on which row a search met first.
TEST(FttermParser, TableHasOneRowPerSecondByte) {
    std::span<const EscapeRow> table = FttermEscapeTable();
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].second, table[j].second);
}

}  // namespace
