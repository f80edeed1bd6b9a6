// Scoring the converter's bytes against every terminal type: on what
// tavro-hostsim sends as each type's converter (fixtures/capture.sh records it),
// on type readings that leave the run's own alone, with the margin that keeps
// a hint from being a false one.
#include <cstring>
#include <vector>

#include "recordings.h"
#include "support/test_run.h"
#include "term/type_reading.h"
#include "term/type_scoring.h"
#include "term_script.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace {

std::vector<uint8_t> RecordedBytes(const char* file) {
    std::string bytes = Recorded(file);
    return {bytes.begin(), bytes.end()};
}

const TerminalType& Type(uint8_t code) { return *FindTerminalType(code); }

bool SameFamily(uint8_t a, uint8_t b) {
    auto vt = [](uint8_t code) { return code == kVt100 || code == kAnsi; };
    return a == b || (vt(a) && vt(b));
}

// The types a hint about a recording of `type` may name.
std::vector<const TerminalType*> FamilyOf(uint8_t type) {
    if (type == kVt100 || type == kAnsi) return {&Type(kVt100), &Type(kAnsi)};
    return {&Type(type)};
}

std::string Scores(const std::vector<TypeScore>& scores) {
    std::string text;
    for (const TypeScore& score : scores) text += std::string(score.type->name) + "=" + std::to_string(score.unknown) + " ";
    return text;
}

// The recorded type leaves the fewest sequences unknown, and every type of another
// family clearly more; VT100 and ANSI share their parser and may differ by an
// erase or two.
TEST(TypeScoring, EachRecordedConverterIsReadClearlyBestByItsOwnType) {
    for (const Recording& recording : kRecordings) {
        SCOPED_TRACE(recording.file);
        TestRun run;
        std::vector<uint8_t> bytes = RecordedBytes(recording.file);
        std::vector<TypeScore> scores = ScoreTypes(run.terminal, bytes);
        uint32_t escapes = EscapesIn(bytes);
        uint32_t own = 0;
        for (const TypeScore& score : scores)
            if (score.type->code == recording.type) own = score.unknown;
        for (const TypeScore& score : scores) {
            EXPECT_GE(score.unknown, own) << Scores(scores);
            EXPECT_EQ(ClearlyWorse(score.unknown, own, escapes), !SameFamily(score.type->code, recording.type))
                << score.type->name << ": " << Scores(scores);
        }
    }
}

// Understanding alone: a wrong type gets the recorded type named; the right one, or
// the other of VT100 and ANSI, which read alike here, gets nothing.
TEST(TypeScoring, AWrongTermTypeIsToldTheRecordedType) {
    for (const Recording& recording : kRecordings) {
        TestRun run;
        std::vector<uint8_t> bytes = RecordedBytes(recording.file);
        std::vector<TypeScore> scores = ScoreTypes(run.terminal, bytes);
        for (const TerminalType& configured : TerminalTypes()) {
            SCOPED_TRACE(std::string(recording.file) + " under " + configured.name);
            std::vector<const TerminalType*> fits = BetterFits(scores, EscapesIn(bytes), configured);
            if (SameFamily(configured.code, recording.type))
                EXPECT_TRUE(fits.empty()) << TypeNames(fits);
            else
                EXPECT_EQ(fits, FamilyOf(recording.type)) << Scores(scores);
        }
    }
}

struct MarginCase {
    const char* name;
    uint32_t escapes;
    uint32_t unknown[5];   // FTTERM, VT100, ANSI, TV950, HYDRA: the table's order
    bool shows[5];
    uint8_t configured;
    std::vector<uint8_t> named;
};

TEST(TypeScoring, TheMarginDecidesWhetherAHintIsGiven) {
    const MarginCase cases[] = {
        {"clearly better", 40, {20, 30, 30, 0, 12}, {}, kVt100, {kTv950}},
        {"too few sequences to judge", 7, {7, 7, 7, 0, 7}, {}, kVt100, {}},
        {"a rival within the margin is named too", 40, {20, 30, 30, 0, 7}, {}, kVt100, {kTv950, kHydra}},
        {"a rival a fifth worse is not", 40, {20, 30, 30, 0, 8}, {}, kVt100, {kTv950}},
        {"the configured type less than a fifth worse", 40, {30, 7, 7, 0, 30}, {}, kVt100, {}},
        {"the configured type a fifth worse", 40, {30, 8, 8, 0, 30}, {}, kVt100, {kTv950}},
        {"a short stream: three more is not clear", 12, {12, 3, 3, 0, 12}, {}, kVt100, {}},
        {"a short stream: four more is", 12, {12, 4, 4, 0, 12}, {}, kVt100, {kTv950}},
        {"the best fit understands too little", 40, {30, 30, 30, 11, 30}, {}, kVt100, {}},
        {"at three in four it still fits", 40, {30, 30, 30, 10, 30}, {}, kVt100, {kTv950}},
        {"the configured type is among the best", 40, {20, 0, 0, 30, 30}, {}, kVt100, {}},
        {"VT100 and ANSI together", 40, {20, 0, 0, 30, 30}, {}, kTv950, {kVt100, kAnsi}},
        {"only ANSI shows the awaited frame", 40, {20, 0, 0, 30, 30}, {false, false, true}, kVt100, {kAnsi}},
        {"the configured type shows it too", 40, {20, 0, 0, 30, 30}, {false, true, true}, kVt100, {}},
        {"a reading that shows it but understands less", 40, {5, 0, 0, 30, 30}, {true}, kVt100, {}},
        {"the fewest unknown among those that show it", 40, {3, 0, 3, 30, 30}, {true, false, true, false, false}, kTv950,
         {kFtterm, kAnsi}},
    };
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TypeScore> scores;
        for (size_t i = 0; i < TerminalTypes().size(); ++i)
            scores.push_back({&TerminalTypes()[i], c.unknown[i], c.shows[i]});
        std::vector<const TerminalType*> expected;
        for (uint8_t code : c.named) expected.push_back(&Type(code));
        EXPECT_EQ(BetterFits(scores, c.escapes, Type(c.configured)), expected);
    }
}

struct UnknownCase {
    uint8_t type;
    std::string bytes;
    uint32_t unknown;
};

// Every way a parser can fail to understand a sequence counts once, and nothing
// else does: not the sequences a parser knows and ignores (traced as "junk" all the
// same), not a request it answers.
TEST(TypeScoring, EveryKindOfSequenceNotUnderstoodCountsOnce) {
    const UnknownCase cases[] = {
        {kVt100, Esc("q"), 1},
        {kVt100, Esc("[5z"), 1},
        {kVt100, Esc("[3J"), 1},
        {kVt100, Esc("[" + std::string(10, ';') + "H"), 1},
        {kVt100, Esc("[2J") + Esc("[?25l") + Esc("#5") + Esc("Z"), 0},
        {kFtterm, Esc("]%A"), 1},
        {kFtterm, Esc("]&A") + Esc("5") + Esc("6") + Esc("[1m"), 0},
        {kTv950, Esc("!1") + Esc("-abc") + Esc("fSTATUS\r"), 0},
        {kTv950, Esc("G"), 1},
        {kHydra, Esc("S4") + Esc("K"), 0},
        {kHydra, Esc("L") + Esc("X"), 2},
    };
    TestRun run;
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(std::string(Type(c.type).name) + " " + c.bytes.substr(1));
        TypeReading reading(run.terminal, Type(c.type), BlankSnapshot());
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(ReadAlong(reading, {bytes, c.bytes.size()}), c.bytes.size());
        EXPECT_EQ(reading.tally.unknown, c.unknown);
    }
}

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A type reading sends, traces, consumes and changes nothing of the run: what
// FTTERM/3101 answers and the bell are kept with the reading instead.
TEST(TypeReading, AReadingLeavesTheRunsOwnStateAlone) {
    TestRun run;
    StartTermRun(run, kVt100);
    MoveCursor(run.terminal, 3, 4);
    run.Push("held");
    PumpReceived(run.terminal, 0);   // consumed and traced as chars
    run.Push(Esc("[5"));                 // a sequence the run is still reading
    WaitForBytes(run.port, run.receiveBuffer, 3, 0);
    const HostScreen screen = run.hostScreen;
    const uint64_t remembered = run.terminal.history.total;
    const std::string consumed = run.consumedLog;

    TypeReading reading(run.terminal, Type(kFtterm), BlankSnapshot());
    ReadAlong(reading, Bytes(Esc("Y%*") + "A" + Esc("5") + "\x07"));

    EXPECT_EQ(0, std::memcmp(&screen, &run.hostScreen, sizeof screen));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.receiveBuffer.bytes), run.receiveBuffer.held), Esc("[5"));
    EXPECT_EQ(run.terminal.history.total, remembered);
    EXPECT_EQ(run.consumedLog, consumed);
    EXPECT_EQ(run.SentBytes(), "");
    EXPECT_EQ(run.answers.bellCount, 0);
    EXPECT_EQ(TerminalTypeInUse(run.terminal).code, kVt100);

    EXPECT_EQ(reading.terminal.screen.cells[5 * 80 + 10], 'A');
    const std::vector<TerminalAnswer>& answers = reading.tally.answers;
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answers[0].bytes), answers[0].count),
              Esc("Y%+"));   // the cursor after the A: column 11, row 5
    EXPECT_STREQ(answers[0].label, "CURSADDR");
    EXPECT_EQ(answers[1].count, 0) << "the bell";
}

// Bytes that end inside a sequence leave it unread, with nothing of it done, until
// the rest comes; FTTERM's ESC [ x y would otherwise have been read as a repeat.
TEST(TypeReading, ASequenceCutShortWaitsForTheRest) {
    TestRun run;
    TypeReading vt(run.terminal, Type(kVt100), BlankSnapshot());
    EXPECT_EQ(ReadAlong(vt, Bytes("AB" + Esc("[1"))), 2u);
    EXPECT_EQ(vt.tally.position, 2u);
    EXPECT_EQ(ReadAlong(vt, Bytes(Esc("[10;5HC"))), 8u);
    EXPECT_EQ(vt.terminal.screen.cells[9 * 80 + 4], 'C');
    EXPECT_EQ(vt.terminal.screen.cells[1], 'B');

    TypeReading ft(run.terminal, Type(kFtterm), BlankSnapshot());
    EXPECT_EQ(ReadAlong(ft, Bytes(Esc("[&B"))), 0u);
    EXPECT_EQ(ft.terminal.screen.cells[0], ' ');
    EXPECT_EQ(ReadAlong(ft, Bytes(Esc("[&Bm"))), 5u);
    EXPECT_EQ(ft.terminal.screen.cells[0], ' ') << "ESC [ x y m sets attributes and writes nothing";
}

}  // namespace
