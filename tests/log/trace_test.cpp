// The trace file's format, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"

#include <thread>
#include "log_test_support.h"
#include "core/tick_clock.h"
#include "support/test_run.h"
#include "term/host_screen.h"

using namespace tavro;

namespace {

// Each test gets its own scratch directory with a trace path in it. Opening the trace is left to
// the test, because several first change the path, the clock or the limit.
class TraceTest : public RunFixture {
protected:
    void SetUp() override {
        UseFixedCalendar(*this, fixedNow);
        settings.traceFile = scratch.Path("run.trc");
    }
    // Closes a trace that a failed ASSERT left open, before scratch is destroyed and its directory
    // removed. After a test's own CloseTrace this second call does nothing.
    void TearDown() override { CloseTrace(); }
    std::string Trace() { return ReadWholeFile(settings.traceFile); }
    // The length goes to TraceRecord as 16 bits, so bytes may hold at most 65535; a string of
    // 65536 would arrive with length 0.
    void Record(const std::string& bytes, const char* direction, const char* label) {
        TraceRecord(static_cast<uint16_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()),
                    direction, label);
    }
    LogScratch scratch;
    std::time_t fixedNow = 0;
};

TEST(LineTrace, EachLineButTheFirstNamesItsNumberBeforeTheExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"T.TRC", "T.2.TRC"}, {"T", "T.2"}, {"dir.d/T", "dir.d/T.2"}, {"a/b.c.trc", "a/b.c.2.trc"},
        {".trace", ".trace.2"},
    };
    for (const auto& [path, second] : cases) {
        EXPECT_EQ(LineTracePath(path, 1), path);
        EXPECT_EQ(LineTracePath(path, 2), second) << path;
    }
    EXPECT_EQ(LineTracePath("T.TRC", 32), "T.32.TRC");
}

// Two threads, each with a line's trace, write their own files; the first line's
// trace is the process's, which the main thread writes too.
TEST_F(TraceTest, EachLinesThreadWritesItsOwnTraceWithItsShareOfTheLimit) {
    // Split over three lines, 3 MB leaves 1 MB for each, while a line's 2000 records would take
    // about 7.5 MB (3784 bytes each), so both threads must run into their limit.
    settings.traceLimitMegabytes = 3;
    RunState second, third;
    auto line = [&](unsigned number, RunState& state) {
        TraceSink sink;
        // The sink lives on this thread's stack, so its trace is closed first and the sink is then
        // taken out of use before the lambda returns.
        UseTraceSink(&sink);
        OpenLineTrace(settings, number, 3, state, port.clock);
        for (int i = 0; i < 2000; ++i) Record(std::string(1000, 'x'), "SEN", "CHUNK");
        CloseTrace();
        UseTraceSink(nullptr);
    };
    OpenLineTrace(settings, 1, 3, runState, port.clock);
    std::thread two(line, 2, std::ref(second)), three(line, 3, std::ref(third));
    TraceNote("line 1");
    two.join();
    three.join();
    CloseTrace();
    for (const char* name : {"run.2.trc", "run.3.trc"}) {
        std::string trace = ReadWholeFile(scratch.Path(name));
        EXPECT_EQ(trace.find("\n\n*****  OPEN: "), 0u) << name;
        EXPECT_LE(trace.size(), 1024u * 1024u) << name << ": a third of TRACELIMIT=3";
        EXPECT_NE(trace.find("trace limit reached"), std::string::npos) << name;
    }
    EXPECT_EQ(second.systemReasons.size(), 1u);
    EXPECT_NE(Trace().find("\n>  line 1"), std::string::npos);
    EXPECT_EQ(Trace().find("CHUNK"), std::string::npos) << "a line wrote into the first line's trace";
}

TEST_F(TraceTest, SmallRunByteForByte) {
    // 19 ticks of about 54.925 ms are 1.04 s, the time shown in each record's third row.
    UseSimulatedClock(19);   // 00:00:01.04
    simulatedClock.fixedCalendar = &fixedNow;
    OpenTrace(settings, runState, port.clock);
    TraceNote("");
    TraceNote("TAVRO.PRM");
    Record("ABC\r\n", "SEN", "CHUNK");
    Record("", "SEN", "ENTER");
    // ESC is shown as ~, so a real ~ becomes a dot, as do 7F and 80. The hex digits stand in
    // columns below the text, 1B as 1 over B. The label is cut to the 13 characters that fit the
    // margin.
    Record("\x1b[H~\x7f\x80", "rec", "a label of twenty ch");
    TraceText("\nFound Completion Message 'File transfer complete'\n");
    // The close line reads the calendar anew: 14:02:51 plus 65 s is 14:03:56.
    fixedNow += 65;
    CloseTrace();
    EXPECT_EQ("\n\n*****  OPEN: 06/30/94 14:02:51  *****"
              "\n>  "
              "\n>  TAVRO.PRM"
              "\n"
              "\nSEN = 5        ABC.."
              "\n  CHUNK        44400"
              "\n  00:00:01.04  123DA"
              "\n"
              "\nSEN = 0        "
              "\n  ENTER        "
              "\n  00:00:01.04  "
              "\n"
              "\nrec = 6        ~[H..."
              "\n  a label of tw154778"
              "\n  00:00:01.04  BB8EF0"
              "\nFound Completion Message 'File transfer complete'\n"
              "\n\n*****  CLOSE: 06/30/94 14:03:56  *****",
              Trace());
}

// 64 bytes make one block; the 65th opens a second block after an empty line.
TEST_F(TraceTest, RecordsAreCutIntoBlocksOf64) {
    // 65543 ticks at about 18.2065 a second are 3599.98 s, just short of one hour.
    UseSimulatedClock(65543);   // 00:59:59.98
    simulatedClock.fixedCalendar = &fixedNow;
    OpenTrace(settings, runState, port.clock);
    std::string bytes(64, 'a');
    Record(bytes, "SEN", "CHUNK");
    // The 65th byte, Z (5A hex), goes alone into the second block with 5 over A beneath it. That
    // block has 15 spaces where the first has the length, label and time.
    Record(bytes + "Z", "rec", "junk");
    CloseTrace();
    std::string blank(15, ' ');
    EXPECT_EQ("\n\n*****  OPEN: 06/30/94 14:02:51  *****"
              "\n"
              "\nSEN = 64       " + bytes +
              "\n  CHUNK        " + std::string(64, '6') +
              "\n  00:59:59.98  " + std::string(64, '1') +
              "\n"
              "\nrec = 65       " + bytes +
              "\n  junk         " + std::string(64, '6') +
              "\n  00:59:59.98  " + std::string(64, '1') +
              "\n"
              "\n" + blank + "Z"
              "\n" + blank + "5"
              "\n" + blank + "A"
              "\n\n*****  CLOSE: 06/30/94 14:02:51  *****",
              Trace());
}

TEST_F(TraceTest, ScreenDumpHoldsTheCellsAsTheyAre) {
    std::memset(hostScreen.cells, ' ', kScreenCells);
    std::memcpy(hostScreen.cells, "Caaa", 4);
    // A control byte must reach the file unchanged. The dump is the cells in one run, with no line
    // break added between screen rows.
    hostScreen.cells[1999] = 0x01;
    OpenTrace(settings, runState, port.clock);
    TraceScreen("GOOD FRAME", CellText(hostScreen));
    CloseTrace();
    std::string cells(reinterpret_cast<const char*>(hostScreen.cells), kScreenCells);
    EXPECT_EQ("\n\n*****  OPEN: 06/30/94 14:02:51  *****"
              "\n\n***** BEGIN: GOOD FRAME *****\n" + cells + "\n***** END: GOOD FRAME *****\n"
              "\n\n*****  CLOSE: 06/30/94 14:02:51  *****",
              Trace());
}

TEST_F(TraceTest, NoTraceFileMeansSilence) {
    // An empty traceFile turns tracing off. The calls below must do nothing without an open trace,
    // and the empty directory shows that none of them created a file there.
    settings.traceFile.clear();
    OpenTrace(settings, runState, port.clock);
    EXPECT_FALSE(TraceIsOpen());
    TraceNote("x");
    Record("abc", "SEN", "CHUNK");
    TraceScreen("BAD FRAME", CellText(hostScreen));
    TraceText("y");
    CloseTrace();
    EXPECT_TRUE(std::filesystem::is_empty(scratch.dir));
}

// No trace, but not in silence: the reason waits for stderr.
TEST_F(TraceTest, UnopenableTraceIsNoTraceAndSaysWhy) {
    settings.traceFile = scratch.Path("missing/dir/run.trc");
    OpenTrace(settings, runState, port.clock);
    EXPECT_FALSE(TraceIsOpen());
    ASSERT_EQ(runState.systemReasons.size(), 1u);
    EXPECT_EQ(runState.systemReasons[0], settings.traceFile + ": trace not written: No such file or directory");
}

// A note made of a name from outside must not forge a line or reach a terminal raw.
TEST_F(TraceTest, NotesShowControlCharactersEscaped) {
    OpenTrace(settings, runState, port.clock);
    // Control bytes become caret pairs (0A is ^J, 1B is ^[, 7F is ^?), and 9B, which is not valid
    // UTF-8 by itself, becomes <9B>. The pair C3 A9 is a valid UTF-8 letter and stays.
    TraceNote("pc/two\nlines\x1b[2J\x7f\x9b caf\xc3\xa9");
    CloseTrace();
    EXPECT_NE(Trace().find("\n>  pc/two^Jlines^[[2J^?<9B> caf\xc3\xa9\n\n*****  CLOSE"), std::string::npos) << Trace();
}

// A flood of records: the run adds at most the limit, the note is the last
// record, the close line follows it, and nothing after the limit gets in.
TEST_F(TraceTest, TheTraceStopsGrowingAtItsLimit) {
    struct LimitCase {
        uint16_t megabytes;
        size_t records;      // of 1000 bytes: about 3 MB of trace
        bool limitReached;
    };
    // 1000 records go past 1 MB; 300 make about 1.1 MB and stay below 3 MB; a limit of 0 means no
    // limit.
    const LimitCase cases[] = {{1, 1000, true}, {3, 300, false}, {0, 1000, false}};
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.megabytes);
        TestRun run;
        UseFixedCalendar(run, fixedNow);
        // The trace is opened for appending, so the previous case's file must go first, or its
        // bytes would count towards the sizes checked below.
        std::filesystem::remove(run.settings.traceFile = scratch.Path("flood.trc"));
        run.settings.traceLimitMegabytes = c.megabytes;
        OpenTrace(run.settings, run.runState, run.port.clock);
        for (size_t i = 0; i < c.records; ++i) Record(std::string(1000, '\x1b'), "rec", "lone ESC");
        // FatalError writes its ERROR note to the trace as well as throwing. In the first case
        // that note comes after the limit and must be dropped; in the other two it must be kept.
        EXPECT_THROW(FatalError("Timeout limit reached while waiting for frame."), FatalUnwind);
        CloseTrace();
        std::string trace = ReadWholeFile(run.settings.traceFile);
        const std::string end = "\n>  trace limit reached\n\n*****  CLOSE: 06/30/94 14:02:51  *****";
        if (c.limitReached) {
            EXPECT_LE(trace.size(), 1024u * 1024u);
            // Each record takes 3784 bytes: 1000 in each of three rows, plus 49 bytes of margins
            // and line breaks for each of its 16 blocks. The 4000 spared here covers one record
            // that no longer fits and the 63 bytes of note and close line.
            EXPECT_GT(trace.size(), 1024u * 1024u - 4000u) << "the limit was not used";
            ASSERT_GE(trace.size(), end.size());
            EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
            EXPECT_EQ(trace.find("ERROR:"), std::string::npos) << "a note after the limit";
            ASSERT_EQ(run.runState.systemReasons.size(), 1u);
            EXPECT_NE(run.runState.systemReasons[0].find("trace limit reached"), std::string::npos);
        } else {
            EXPECT_GT(trace.size(), c.records * 3000u);
            EXPECT_EQ(trace.find("trace limit reached"), std::string::npos);
            EXPECT_NE(trace.find("ERROR:"), std::string::npos);
        }
    }
}

TEST_F(TraceTest, TwoRunsAppendTwoOpenAndClosePairs) {
    OpenTrace(settings, runState, port.clock);
    OpenTrace(settings, runState, port.clock);   // already open: nothing
    CloseTrace();
    CloseTrace();  // already closed: nothing
    OpenTrace(settings, runState, port.clock);
    TraceNote("second run");
    CloseTrace();
    EXPECT_EQ("\n\n*****  OPEN: 06/30/94 14:02:51  *****"
              "\n\n*****  CLOSE: 06/30/94 14:02:51  *****"
              "\n\n*****  OPEN: 06/30/94 14:02:51  *****"
              "\n>  second run"
              "\n\n*****  CLOSE: 06/30/94 14:02:51  *****",
              Trace());
}

// The stream buffer must not hide what a failed run wrote.
TEST_F(TraceTest, FatalErrorLeavesItsNotesAndTheCloseLine) {
    OpenTrace(settings, runState, port.clock);
    EXPECT_THROW(FatalError("Timeout waiting for host."), FatalUnwind);
    CloseTrace();
    std::string trace = Trace();
    // The notes in order are an empty one, ERROR:, the message and another empty one, and the
    // close line must follow them directly.
    std::string tail = "\n>  \n>  ERROR:\n>  Timeout waiting for host.\n>  "
                       "\n\n*****  CLOSE: 06/30/94 14:02:51  *****";
    ASSERT_GE(trace.size(), tail.size());
    EXPECT_EQ(tail, trace.substr(trace.size() - tail.size()));
}

// A trace belongs to one run: one that finds it locked by another run writes
// beside it under a name with its process id, and says so.
TEST_F(TraceTest, ALockedTraceSendsThisRunBesideIt) {
    // A flock lock belongs to the open file description, not to the process, so this separate
    // descriptor can play the other run without a fork. O_CREAT leaves the file empty, so any byte
    // found in it later would be this run's.
    int other = open(settings.traceFile.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    OpenTrace(settings, runState, port.clock);
    TraceNote("this run");
    CloseTrace();
    close(other);
    const std::string own = settings.traceFile + "." + std::to_string(getpid());
    EXPECT_EQ(Trace(), "") << "the other run's trace was written to";
    EXPECT_NE(ReadWholeFile(own).find("\n>  this run"), std::string::npos);
    ASSERT_FALSE(runState.systemReasons.empty());
    EXPECT_EQ(runState.systemReasons[0], settings.traceFile + ": in use by another run's trace; this run's trace is " + own);
}

// While this run writes it, the trace is locked against the next run.
TEST_F(TraceTest, AnOpenTraceIsLocked) {
    OpenTrace(settings, runState, port.clock);
    int other = open(settings.traceFile.c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    CloseTrace();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock outlived the run's trace";
    close(other);
}

// A FIFO that no one reads: no trace, said at once, and the run is not held.
TEST_F(TraceTest, AFifoWithoutAReaderIsNoTrace) {
    settings.traceFile = scratch.Path("trace.fifo");
    // Opening a FIFO for writing normally blocks until a reader opens it, so an OpenTrace that
    // waited would hang this test rather than fail it.
    ASSERT_EQ(mkfifo(settings.traceFile.c_str(), 0600), 0);
    OpenTrace(settings, runState, port.clock);
    EXPECT_FALSE(TraceIsOpen());
    ASSERT_EQ(runState.systemReasons.size(), 1u);
    EXPECT_EQ(runState.systemReasons[0], settings.traceFile + ": trace not written: no process reads the FIFO");
}

}  // namespace
