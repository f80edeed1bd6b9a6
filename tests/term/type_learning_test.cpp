// TERMTYPE=AUTO on the scripted port: every type reads along, the misfits drop
// out, the frame waits judge the rest, and the run ends up with the screen and
// the replies of a run that had been told the type.
#include "core/run_state.h"
#include "recordings.h"
#include "support/test_run.h"
#include "term/terminal_types.h"
#include "term/type_learning.h"
#include "term_script.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace {

// What a frame wait accepts, leaving out the sequence: a frame letter in the
// top-left cell, the cursor where the host leaves it after a frame or a prompt.
bool ShowsAFrame(const HostScreen& screen) {
    uint8_t first = screen.cells[0];
    bool frameEnd = screen.column == 75 && screen.row == 23 && (first == 'C' || first == 'A');
    bool prompt = screen.row == 0 && (screen.column == 4 || screen.column == 0) && (first == 'B' || first == '<');
    return frameEnd || prompt;
}

// Pumps as a frame wait does, judging the readings after every step, until
// nothing new comes.
void PumpAndJudge(Terminal& terminal) {
    while (PumpReceived(terminal, 1)) JudgeLearnedReadings(terminal, ShowsAFrame);
}

void PumpUntilQuiet(Terminal& terminal) {
    while (PumpReceived(terminal, 1)) {
    }
}

void StartLearning(TestRun& run) {
    StartTermRun(run, kTermTypeAuto);
    StartTypeLearning(run.terminal);
}

std::string Cells(const HostScreen& screen) { return std::string(CellText(screen)); }

// The bursts arrive ten ticks apart, each in answer to what the run sent, as in
// the recorded conversation.
void PushBursts(TestRun& run, const std::vector<std::string>& bursts) {
    for (size_t i = 0; i < bursts.size(); ++i) run.Push(bursts[i], static_cast<uint32_t>(10 * i));
}

// The screen and the replies of a run told the type, for the same bytes.
struct ToldRun {
    HostScreen screen;
    std::string replies;
};

ToldRun RunToldTheType(uint8_t type, const std::vector<std::string>& bursts) {
    TestRun run;
    StartTermRun(run, type);
    PushBursts(run, bursts);
    PumpUntilQuiet(run.terminal);
    return {run.hostScreen, run.SentBytes()};
}

TEST(TypeLearning, EachRecordedConverterEndsAsARunToldItsType) {
    for (const Recording& recording : kRecordings) {
        SCOPED_TRACE(recording.file);
        const std::vector<std::string> bursts = RecordedBursts(recording.file);
        const ToldRun told = RunToldTheType(recording.type, bursts);

        TestRun run;
        StartLearning(run);
        PushBursts(run, bursts);
        PumpAndJudge(run.terminal);
        EXPECT_EQ(run.runState.learnedTermType, recording.type);
        EXPECT_EQ(Cells(run.hostScreen), Cells(told.screen));
        EXPECT_EQ(run.hostScreen.column, told.screen.column);
        EXPECT_EQ(run.hostScreen.row, told.screen.row);
        EXPECT_EQ(run.SentBytes(), told.replies) << "FTTERM/3101's reports, once each";
    }
}

// Before the first screen: the ready screen and the echo of the command already
// put the converter's own reading on the host screen (VT100's for ANSI: they read
// these alike), which the typing of a long command is paced by.
TEST(TypeLearning, BeforeTheFirstScreenTheBestReadingIsTheConvertersOwn) {
    for (const Recording& recording : kRecordings) {
        SCOPED_TRACE(recording.file);
        std::vector<std::string> bursts;
        for (const std::string& burst : RecordedBursts(recording.file)) {
            if (burst.find("Caaa") != std::string::npos) break;
            bursts.push_back(burst);
        }
        const ToldRun told = RunToldTheType(recording.type, bursts);

        TestRun run;
        StartLearning(run);
        PushBursts(run, bursts);
        PumpAndJudge(run.terminal);
        EXPECT_EQ(Cells(run.hostScreen), Cells(told.screen));
        EXPECT_EQ(run.hostScreen.cursorCell, told.screen.cursorCell);
        if (!run.terminal.learning) {
            EXPECT_EQ(run.runState.learnedTermType, recording.type);
        }
    }
}

struct PartingCase {
    const char* name;
    std::string secondScreen;
    uint8_t learned;
};

// A first screen that VT100 and ANSI read alike, then a bell while both are in,
// which still gets its answer.  Then an erase: ANSI's converter prints at once,
// since its erase homed the cursor; VT100's moves up and left from where it was.
TEST(TypeLearning, VT100AndANSIStayTogetherUntilAnErasePartsThem) {
    const PartingCase cases[] = {
        {"printed at once", Esc("[2J") + "Baabaaa" + Esc("[1;5H"), kAnsi},
        {"moved to from the old cursor", Esc("[2J") + Esc("[23A") + Esc("[75D") + "Baabaaa" + Esc("[1;5H"), kVt100},
    };
    for (const PartingCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRun run;
        StartLearning(run);
        MoveCursor(run.terminal, 0, 0);
        run.Push(Esc("[2J") + "Caaa" + Esc("[24;76H") + "\x07");
        PumpAndJudge(run.terminal);
        EXPECT_EQ(run.runState.learnedTermType, kVt100) << "the first of the two, for now";
        ASSERT_NE(run.terminal.learning, nullptr);
        EXPECT_EQ(run.terminal.learning->candidates.size(), 2u);
        ASSERT_FALSE(run.scriptedPort.sent.empty());
        EXPECT_EQ(run.scriptedPort.sent.front().label, "RESET");
        EXPECT_EQ(TermTypeLearnedLine(run.terminal),
                  "TERMTYPE=AUTO took VT100 from the converter's output (ANSI reads it alike); TERMTYPE=VT100 names it");

        run.Push(c.secondScreen, 20);
        PumpAndJudge(run.terminal);
        EXPECT_EQ(run.terminal.learning, nullptr);
        EXPECT_EQ(run.runState.learnedTermType, c.learned);
        EXPECT_EQ(TerminalTypeInUse(run.terminal).code, c.learned);
        EXPECT_EQ(RowText(run.terminal, 0).substr(0, 7), "Baabaaa");
        EXPECT_EQ(run.hostScreen.column, 4);
        EXPECT_EQ(TermTypeLearnedLine(run.terminal), std::string("TERMTYPE=AUTO took ") +
                                                         FindTerminalType(c.learned)->name +
                                                         " from the converter's output; TERMTYPE=" +
                                                         FindTerminalType(c.learned)->name + " names it");
    }
}

// FTTERM/3101 and HYDRA/PCCR know the same sequences here (cursor address, ESC I)
// but do different things with ESC I: both put the first frame up, on screens
// that differ in row 1.  No rule can pick one.
TEST(TypeLearning, AFirstFrameReadInTwoWaysEndsTheRun) {
    TestRun run;
    StartLearning(run);
    run.Push(Esc("Y! ") + "XXXX" + Esc("Y! ") + Esc("I") + Esc("Y  ") + "Caaa" + Esc("Y7k"));
    try {
        PumpAndJudge(run.terminal);
        ADD_FAILURE() << "the run goes on";
    } catch (const FatalUnwind& unwind) {
        EXPECT_EQ(unwind.message, kTermTypeUndecided);
    }
    // stderr names the two and what to try.
    EXPECT_EQ(run.runState.advice,
              std::vector<std::string>{"TERMTYPE=AUTO: FTTERM/3101 and HYDRA/PCCR show the first frame, each its own "
                                       "way; try TERMTYPE=FTTERM or TERMTYPE=HYDRA"});
    // What the end of the run still asks of the learning.
    ASSERT_NE(run.terminal.learning, nullptr);
    EXPECT_EQ(run.terminal.learning->candidates.size(), 2u);
    EXPECT_TRUE(TermTypeUndecided(run.terminal));
    EXPECT_EQ(TermTypeLearnedLine(run.terminal), "");
}

// The transfer's own marks on the host screen survive the next reading shown.
TEST(TypeLearning, MarksOnTheHostScreenGoIntoEveryReading) {
    TestRun run;
    StartLearning(run);
    PutHostCell(run.terminal, 300, '$');
    run.Push("AB");
    PumpAndJudge(run.terminal);
    EXPECT_EQ(run.hostScreen.cells[300], '$');
    EXPECT_EQ(RowText(run.terminal, 0).substr(0, 3), "AB.");
}

}  // namespace
