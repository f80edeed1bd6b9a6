// The status display of a run over several lines, on the console grid: the
// STATUS box's totals and rows, the busiest lines when there are more lines than
// rows, BATCH PROGRESS marked with the lines, and the lines left on stderr.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_rows.h"
#include "console/status_screen.h"
#include "screen_snapshot.h"
#include "support/test_run.h"
#include "xfer/transfer.h"

using namespace tavro;

namespace {

class LineRowsTest : public RunFixture {
protected:
    void SetUp() override {
        ResetStatusScreen(console);
        DrawStartupScreen(console, settings);
    }
    LineRows rows;
};

LineRowView Running(Direction direction, const char* pcFile, uint64_t bytes, uint64_t cps, unsigned retries = 0,
                    int job = 1) {
    return {LineState::Running, job, direction, pcFile, "X", bytes, 0, cps, retries};
}

LineRowView Running(uint64_t cps, uint64_t bytes = 1000) { return Running(Direction::Upload, "f", bytes, cps); }

// The line numbers in the first column of the rows under the totals, as shown.
std::vector<std::string> NumbersShown(const Console& console) {
    std::vector<std::string> numbers;
    for (int row = 12; row <= 15; ++row) numbers.push_back(RowText(console, row, 4, 5));
    return numbers;
}

// The STATUS box's whole inside, bar the columns at its edges.
std::string StatusBody(const Console& console, int row) { return RowText(console, row, 4, 37); }

TEST_F(LineRowsTest, ThreeLinesFitUnderTheirTotals) {
    SetLineCount(console, rows, 3);
    ShowLineRow(console, rows, 1, Running(Direction::Upload, "pc/REPORT.TXT", 25000, 1250, 1));
    ShowLineRow(console, rows, 2, Running(Direction::Download, "/data/in/data.bin", 4000, 800, 0, 2));
    ExpectSpots(console, {
        {7, 11, "\xE4", 0x71},
        {9, 11, "2/3 busy  ", 0x71},
        {20, 11, "   29000", 0x70},
        {29, 11, " 2050", 0x70},
        {35, 11, "  1", 0x70},
        {4, 12, " 1", 0x71},
        {7, 12, "\x1A", 0x70},
        {9, 12, "REPORT.TXT", 0x70},
        {20, 12, "   25000", 0x70},
        {29, 12, " 1250", 0x70},
        {35, 12, "  1", 0x70},
        {4, 13, " 2", 0x71},
        {7, 13, "\x1B", 0x70},
        {9, 13, "data.bin  ", 0x70},
        {4, 14, " 3", 0x71},
        {7, 14, "\xFA", 0x70},
    });
    // No label or colon of one transfer's counters is left, and the last row is empty.
    for (int row = 11; row <= 15; ++row) EXPECT_EQ(std::string::npos, StatusBody(console, row).find(':')) << row;
    EXPECT_EQ(std::string(34, ' '), StatusBody(console, 15));
    // The time box says that several lines run and what ESC does.
    EXPECT_NE(std::string::npos, RowText(console, 18).find("IND$FILE ON 3 LINES - Press ESC to abort"));
    EXPECT_EQ(std::string(72, ' '), RowText(console, 20, 3, 74));
    ExpectScreenMatches(console, "lines_three");
}

// A line's states and what its row says of them: the job it had stays in view.
TEST_F(LineRowsTest, EachStateHasItsMark) {
    SetLineCount(console, rows, 4);
    LineRowView done = Running(Direction::Upload, "A.TXT", 100, 50);
    done.state = LineState::Done;
    LineRowView failed = Running(Direction::Download, "B.TXT", 7, 3, 2);
    failed.state = LineState::Failed;
    LineRowView closed;
    closed.state = LineState::Closed;
    ShowLineRow(console, rows, 1, done);
    ShowLineRow(console, rows, 2, failed);
    ShowLineRow(console, rows, 4, closed);
    ExpectSpots(console, {
        {7, 12, "\xFB", 0x70},
        {9, 12, "A.TXT", 0x70},
        {20, 12, "     100", 0x70},
        {29, 12, "    0", 0x70},   // no rate without a job in hand
        {7, 13, "!", 0x4E},
        {35, 13, "  2", 0x70},
        {7, 14, "\xFA", 0x70},
        {7, 15, "-", 0x70},
        {9, 11, "0/4 busy  ", 0x71},
        {20, 11, "     107", 0x70},
    });
}

// In monochrome the rows, marks and totals are all light grey on black, the
// failed mark's red included.
TEST_F(LineRowsTest, MonochromeRowsAreOneAttribute) {
    ConsoleUseMonochrome(console, true);
    DrawStartupScreen(console, settings);
    SetLineCount(console, rows, 3);
    LineRowView failed = Running(Direction::Download, "B.TXT", 7, 3, 2);
    failed.state = LineState::Failed;
    ShowLineRow(console, rows, 2, failed);
    StartBatchJob(console, rows, 1, 2, {Direction::Download, "B.TXT", "B"});
    EndBatchJob(console, rows, 1, false);
    EXPECT_EQ('!', CharAt(console, 7, 13));
    EXPECT_EQ('!', CharAt(console, 44, 15));
    for (int row = 11; row <= 15; ++row)
        for (int column = 3; column <= 74; ++column)
            if (column <= 38 || column >= 42) {
                ASSERT_EQ(0x07, AttrAt(console, column, row)) << column << "," << row;
            }
}

// Each case sets rows up in order; the lines that keep a row of their own are the
// busiest (a job in hand, then the higher rate, then the later change), shown in
// the order of their numbers, and the last row counts the rest.
struct BusiestCase {
    const char* name;
    int lines;
    std::vector<std::pair<int, LineRowView>> shown;   // line, row, in the order shown
    std::vector<std::string> numbers;                  // the number column of rows 12 to 15
    const char* rest;                                  // row 15 from column 4, or nullptr
};

const BusiestCase kBusiestCases[] = {
    {"four lines fit", 4, {{4, Running(10)}, {1, Running(20)}}, {" 1", " 2", " 3", " 4"}, nullptr},
    {"one line too many", 5, {{5, Running(10)}}, {" 1", " 2", " 5", "+2"}, "+2 more lines  "},
    {"running lines before idle ones, in line order",
     8,
     {{7, Running(200)}, {2, Running(100)}, {5, Running(300)}},
     {" 2", " 5", " 7", "+5"},
     "+5 more lines  "},
    {"the higher rates",
     8,
     {{1, Running(100)}, {2, Running(500)}, {3, Running(300)}, {4, Running(400)}, {5, Running(200)}},
     {" 2", " 3", " 4", "+5"},
     "+5 more lines  "},
    {"at equal rates the later change",
     6,
     {{1, Running(0)}, {2, Running(0)}, {3, Running(0)}, {4, Running(0)}, {5, Running(0)}, {6, Running(0)}},
     {" 4", " 5", " 6", "+3"},
     "+3 more lines  "},
    {"a finished job ranks by its change, not by its last rate",
     8,
     {{8, {LineState::Done, 1, Direction::Upload, "f", "X", 9, 0, 9000, 0}}, {3, Running(1)}},
     {" 1", " 3", " 8", "+5"},
     "+5 more lines  "},
};

TEST_F(LineRowsTest, MoreLinesThanRowsShowTheBusiestAndCountTheRest) {
    for (const BusiestCase& c : kBusiestCases) {
        SCOPED_TRACE(c.name);
        SetLineCount(console, rows, c.lines);
        for (const auto& [line, view] : c.shown) ShowLineRow(console, rows, line, view);
        EXPECT_EQ(c.numbers, NumbersShown(console));
        if (c.rest != nullptr) {
            EXPECT_EQ(c.rest, RowText(console, 15, 4, 18));
        }
    }
}

// 32 lines at once: three rows of their own, the rest added up, figures past
// their fields in thousands, and nothing drawn outside the box.
TEST_F(LineRowsTest, ThirtyTwoLinesStayInsideTheBox) {
    SetLineCount(console, rows, 32);
    for (int line = 1; line <= 32; ++line)
        ShowLineRow(console, rows, line, Running(Direction::Upload, "LONG-NAMED-FILE.DAT", 50'000'000,
                                                 line > 29 ? 3900 : 3840, 40));
    ExpectSpots(console, {
        {9, 11, "32/32 busy", 0x71},
        {20, 11, "1600000k", 0x70},
        {29, 11, " 123k", 0x70},
        {35, 11, " 1k", 0x70},
        {4, 12, "30", 0x71},
        {9, 12, "LONG-NAMED", 0x70},
        {20, 12, "50000000", 0x70},
        {4, 14, "32", 0x71},
        {4, 15, "+29 more lines ", 0x71},
        {20, 15, "1450000k", 0x70},
        {29, 15, " 111k", 0x70},
    });
    // The box's edge column and its shadow are as the box drew them.
    for (int row = 11; row <= 15; ++row) {
        EXPECT_EQ(' ', CharAt(console, 3, row));
        EXPECT_EQ(' ', CharAt(console, 38, row));
        EXPECT_EQ(0x71, AttrAt(console, 38, row));
        EXPECT_EQ(176, CharAt(console, 39, row));
        EXPECT_EQ(0x08, AttrAt(console, 39, row));
    }
    ExpectScreenMatches(console, "lines_thirty_two");
}

// A figure wider than its field is rounded to the unit that lets it fit.
TEST_F(LineRowsTest, FiguresPastTheirFieldsAreRoundedToAUnit) {
    const struct {
        uint64_t bytes, cps;
        unsigned retries;
        const char* shown;   // columns 20 to 37
    } cases[] = {
        {99'999'999, 99'999, 999, "99999999 99999 999"},
        {123'456'789, 123'456, 1'499, " 123457k  123k  1k"},
        {999'999'999'999, 999'999, 999'999, "1000000M 1000k  1M"},
        {UINT64_MAX, UINT64_MAX, 4'294'967'295u, "  18447P   18E  4G"},
    };
    SetLineCount(console, rows, 2);
    for (const auto& c : cases) {
        ShowLineRow(console, rows, 1, Running(Direction::Upload, "F", c.bytes, c.cps, c.retries));
        EXPECT_EQ(c.shown, RowText(console, 12, 20, 37));
    }
}

// A line's next job: its row shows the new job alone, the totals keep the old one.
TEST_F(LineRowsTest, TotalsKeepTheEarlierJobsOfEveryLine) {
    SetLineCount(console, rows, 2);
    ShowLineRow(console, rows, 1, Running(Direction::Upload, "ONE", 1000, 100, 2, 1));
    LineRowView first = Running(Direction::Upload, "ONE", 1500, 100, 3, 1);
    first.state = LineState::Done;
    ShowLineRow(console, rows, 1, first);
    ShowLineRow(console, rows, 2, Running(Direction::Download, "TWO", 700, 70, 0, 2));
    ShowLineRow(console, rows, 1, Running(Direction::Upload, "THREE", 200, 50, 1, 3));
    ExpectSpots(console, {
        {9, 12, "THREE     ", 0x70},
        {20, 12, "     200", 0x70},
        {35, 12, "  1", 0x70},
        {20, 11, "    2400", 0x70},
        {29, 11, "  120", 0x70},
        {35, 11, "  4", 0x70},
    });
}

// With one line nothing changes: the display is that of one transfer.
TEST_F(LineRowsTest, OneLineLeavesTheDisplayAsItIs) {
    std::string before = ScreenSnapshot(console);
    SetLineCount(console, rows, 1);
    ShowLineRow(console, rows, 1, Running(10));
    ShowLineRow(console, rows, 2, Running(10));
    StartBatchJob(console, rows, 1, 1, {Direction::Upload, "ONE", "A"});
    EndBatchJob(console, rows, 1, true);
    EXPECT_EQ(before, ScreenSnapshot(console));
    // Outside 1 to 32, the lines are cut to the rows there are.
    SetLineCount(console, rows, 40);
    EXPECT_EQ(32, rows.lineCount);
}

// Jobs begun on several lines and ended out of order: a running job carries its
// line's number, a finished one its mark wherever it stands; a new job in a full
// list takes the place of the oldest finished one, then of the oldest running
// one, and the end of a job no longer listed draws nothing.
TEST_F(LineRowsTest, BatchProgressMarksRunningJobsWithTheirLines) {
    SetLineCount(console, rows, 12);
    StartBatchJob(console, rows, 1, 1, {Direction::Upload, "FIRST.TXT", "A"});
    StartBatchJob(console, rows, 2, 12, {Direction::Upload, "SECOND.TXT", "B"});
    StartBatchJob(console, rows, 3, 3, {Direction::Download, "a-name-longer-than-the-28-cells", "C"});
    StartBatchJob(console, rows, 4, 2, {Direction::Upload, "odd\x1bname", "D"});
    EndBatchJob(console, rows, 3, true);
    EndBatchJob(console, rows, 1, false);
    ExpectSpots(console, {
        {43, 11, "                               ", 0x70},
        {43, 12, " ", 0x70},
        {44, 12, "!", 0x4E},
        {46, 12, "FIRST.TXT                   ", 0x71},
        {43, 13, "12", 0x70},
        {46, 13, "SECOND.TXT                  ", 0x70},
        {43, 14, " ", 0x70},
        {44, 14, "\xFB", 0x71},
        {46, 14, "a-name-longer-than-the-28-ce", 0x71},
        {43, 15, " 2", 0x70},
        {46, 15, "odd^[name", 0x70},
    });
    for (int job = 5; job <= 8; ++job) StartBatchJob(console, rows, job, job, {Direction::Upload, "MORE", "M"});
    // Jobs 1 and 3 finished: the first of them made room for job 8.
    EXPECT_EQ("SECOND.TXT", RowText(console, 9, 46, 55));
    EXPECT_EQ("a-name-longer", RowText(console, 10, 46, 58));
    EXPECT_EQ(" 8", RowText(console, 15, 43, 44));
    StartBatchJob(console, rows, 9, 9, {Direction::Upload, "NINTH", "N"});
    StartBatchJob(console, rows, 10, 10, {Direction::Upload, "TENTH", "T"});
    // Job 3 made room for job 9, and with every job running the oldest, job 2, for job 10.
    EXPECT_EQ(" 2 odd^[name", RowText(console, 9, 43, 54));
    EXPECT_EQ("10 TENTH", RowText(console, 15, 43, 50));
    std::string before = ScreenSnapshot(console);
    EndBatchJob(console, rows, 1, true);
    EndBatchJob(console, rows, 2, true);
    EXPECT_EQ(before, ScreenSnapshot(console));
}

// A line's transfer at the moment of a progress report: bytes done after so many seconds.
void ProgressAt(TransferState& transfer, std::time_t seconds, uint64_t bytes) {
    transfer.bytesDone = bytes;
    transfer.progressShown = true;
    transfer.progressTime = transfer.startTime + seconds;
    transfer.progressMicros = transfer.startMicros + static_cast<uint64_t>(seconds) * 1'000'000;
}

// Without a display two lines moving at once each leave their own progress lines,
// due by their own last line, and every line they leave names them; the rows follow
// the transfers through to their end.
TEST_F(LineRowsTest, EachLineLeavesItsOwnNamedLinesAndRow) {
    ASSERT_FALSE(console.onTerminal);
    SetLineCount(console, rows, 3);
    TransferState first(terminal, runState, reports, TransferJob{Direction::Upload, "a.bin", "A"});
    TransferState second(terminal, runState, reports, TransferJob{Direction::Download, "in/b.bin", "B"});
    first.fileSize = 1000;
    first.startTime = second.startTime = 1'000'000;
    testing::internal::CaptureStderr();
    ShowLineHeader(console, rows, 1, 1, first);
    ShowLineHeader(console, rows, 2, 2, second);
    EXPECT_NE(std::string::npos, RowText(console, 19).find("line 2: in/b.bin  <---  B")) << RowText(console, 19);
    ProgressAt(first, 2, 100);
    ShowLineProgress(console, rows, 1, first);
    ProgressAt(first, 3, 150);
    ShowLineProgress(console, rows, 1, first);
    ProgressAt(second, 30, 90000);
    ShowLineProgress(console, rows, 2, second);
    ShowLineMessage(console, rows, 2, "Using CRC error detection");
    for (unsigned quiet = 1; quiet <= 6; ++quiet) ShowLineFrameWait(console, rows, 1, first, quiet);
    ShowLineFrameWait(console, rows, 1, first, 0);
    first.retries = 1;
    ShowLineRetry(console, rows, 1, "Retry #1 at file position 150", first.retries);
    first.completionFound = true;
    ShowLineEnd(console, rows, 1, first);
    ShowLineEnd(console, rows, 2, second);
    ShowLineClosed(console, rows, 2);
    EXPECT_EQ("line 1: PUT a.bin: 100 of 1000 bytes (10%), 0:02, 50 cps, 0 retries\n"
              "line 2: GET in/b.bin: 90000 bytes, 0:30, 3000 cps, 0 retries\n"
              "line 2: Using CRC error detection\n"
              "line 1: Waiting for the host's answer: 5 s of 20\n",
              testing::internal::GetCapturedStderr());
    EXPECT_NE(std::string::npos, RowText(console, 21).find("line 1: Retry #1 at file position 150"))
        << RowText(console, 21);
    ExpectSpots(console, {
        {7, 12, "\xFB", 0x70},
        {20, 12, "     150", 0x70},
        {29, 12, "    0", 0x70},
        {35, 12, "  1", 0x70},
        {7, 13, "-", 0x70},
        {9, 13, "b.bin     ", 0x70},
        {20, 13, "   90000", 0x70},
        {9, 11, "0/3 busy  ", 0x71},
        {20, 11, "   90150", 0x70},
    });
}

}  // namespace
