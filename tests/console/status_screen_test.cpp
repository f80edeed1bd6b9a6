// The status display drawn on the console grid, against the layout.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "app/batch_outcome.h"
#include "app/driver.h"
#include "console/console.h"
#include "console/progress.h"
#include "console/status_screen.h"
#include "console/wait_display.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "screen_snapshot.h"
#include "support/test_run.h"
#include "term/host_screen.h"
#include "term/terminal_types.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

using namespace tavro;

namespace {

class StatusScreenTest : public RunFixture {
protected:
    // Each test starts from a reset screen and a clock that stands still. The clock reads fakeNow
    // through its address, so time passes only when a test changes fakeNow.
    void SetUp() override {
        ResetStatusScreen(console);
        fakeNow = 1'000'000;
        simulatedClock.fixedCalendar = &fakeNow;
    }
    // The job in hand, made afresh for each job as the run makes it.
    std::optional<TransferState> transfer;
    std::time_t fakeNow = 0;
};

// Takes a job to the point where its data could start to move. Replacing the optional's content
// destroys the transfer of the job before, so references to that one end here. The size is set
// before the header is shown, since the header is drawn from the transfer.
void StartUpload(Console& console, std::optional<TransferState>& transfer, Terminal& terminal, const char* pcFile,
                 const char* mfSpec, uint32_t fileSize) {
    transfer.emplace(terminal, terminal.runState, terminal.reports, TransferJob{Direction::Upload, pcFile, mfSpec});
    StartBatchLine(console, transfer->job);
    transfer->fileSize = fileSize;
    ShowTransferHeader(console, *transfer);
}

TEST_F(StatusScreenTest, StartupScreenFollowsTheLayout) {
    DrawStartupScreen(console, settings);
    // Trailing blanks belong to the check: they prove that a value is padded to its whole field in
    // the field's attribute, as VT100 to 15 cells.
    ExpectSpots(console, {
        {21, 0, "M O S K   T A V R O   Version " TAVRO_VERSION "   ", 0x1E},
        {16, 3, "SETTINGS", 0x5F},
        {53, 3, "CONNECTION", 0x5F},
        {51, 8, "BATCH PROGRESS", 0x5F},
        {17, 10, "STATUS", 0x5F},
        {35, 18, "Wait...", 0x5F},
        {5, 4, "Term type", 0x71},
        {20, 4, ":", 0x71},
        {22, 4, "VT100          ", 0x70},
        {22, 5, "50             ", 0x70},
        {22, 6, "1914           ", 0x70},
        {22, 7, "AUTO-DETECT    ", 0x70},
        {5, 14, "Block status", 0x71},
        {44, 5, "ttyUSB0, 9600 8-N-1          ", 0x70},
        {5, 20, "Time:", 0x71},
        {61, 20, "Left:", 0x71},
    });
    // Edges, shade and the SETTINGS box's shadow.
    EXPECT_EQ(222, CharAt(console, 0, 12));
    // CharAt and AttrAt take the column first, while RowText takes the row first.
    EXPECT_EQ(0x09, AttrAt(console, 0, 12));
    EXPECT_EQ(221, CharAt(console, 79, 12));
    // In CP437, 177 is the medium shade of the background and 176 the light shade of a box's
    // shadow.
    EXPECT_EQ(177, CharAt(console, 1, 12));
    EXPECT_EQ(0x79, AttrAt(console, 1, 12));
    for (int row = 4; row <= 8; ++row) EXPECT_EQ(176, CharAt(console, 40, row));
    EXPECT_EQ(176, CharAt(console, 5, 8));
    EXPECT_EQ(0x08, AttrAt(console, 5, 8));
    // The shadow under the box starts at column 5, so column 4 still shows the background; so does
    // column 41 in row 3, because a shadow starts one row below the title.
    EXPECT_EQ(177, CharAt(console, 4, 8));
    EXPECT_EQ(177, CharAt(console, 41, 3));
    ExpectScreenMatches(console, "startup");
}

TEST_F(StatusScreenTest, UploadInProgress) {
    DrawStartupScreen(console, settings);
    StartUpload(console, transfer, terminal, "REPORT.TXT", "REPORT TEXT A", 100000);
    transfer->startTime = fakeNow;
    transfer->bytesDone = 25000;
    // 25,000 bytes in 20 s make 1250 characters a second, and the 75,000 bytes left take another
    // 60 s, hence 1:00.
    fakeNow += 20;
    ReportProgress(*transfer);
    // 11 of 22 blocks on a bar of 15 cells is 7 and a half, so the row 14 check below expects 7
    // full cells, 1 half and 7 dots.
    ShowBlockStatus(console, 11, 22);
    ShowRetries(console, 1);
    ShowMessage(console, "Retry #1 at file position 1");
    ExpectSpots(console, {
        {20, 18, "IND$FILE UPLOAD - Press ESC to abort", 0x2F},
        {22, 11, "25000          ", 0x70},
        {22, 12, "100000         ", 0x70},
        {22, 13, "1250           ", 0x70},
        {22, 15, "1              ", 0x70},
        {11, 20, "0:20 ", 0x70},
        {67, 20, "1:00 ", 0x70},
        {46, 15, "REPORT.TXT                  ", 0x70},
    });
    std::string file = "REPORT.TXT  --->  REPORT TEXT A";
    // A line is centred on column 38 with half its length rounded down: this one has 31 characters
    // and starts at 38 - 15 = 23.
    ExpectSpots(console, {{38 - static_cast<int>(file.size()) / 2, 19, file.c_str(), 0x70}});
    std::string message = "Retry #1 at file position 1";
    ExpectSpots(console, {{38 - static_cast<int>(message.size()) / 2, 21, message.c_str(), 0x70}});
    EXPECT_EQ(std::string(10, '\xDB') + std::string(30, '\xFA'), RowText(console, 20, 18, 57));
    EXPECT_EQ(0x09, AttrAt(console, 18, 20));
    EXPECT_EQ(std::string(7, '\xDB') + '\xDD' + std::string(7, '\xFA'), RowText(console, 14, 22, 36));
    EXPECT_EQ(0x0C, AttrAt(console, 22, 14));
    ExpectScreenMatches(console, "upload");
}

TEST_F(StatusScreenTest, DownloadInMonochrome) {
    // Set before the first draw, because the loop below expects the monochrome attribute 0x07 in
    // all cells but four.
    ConsoleUseMonochrome(console, true);
    DrawStartupScreen(console, settings);
    transfer.emplace(terminal, runState, reports, TransferJob{Direction::Download, "DATA.BIN", "DATA BIN A"});
    StartBatchLine(console, transfer->job);
    ShowTransferHeader(console, *transfer);
    // The mark in column 44 follows this flag: set, it gives the CP437 check mark 0xFB, otherwise
    // "!".
    transfer->completionFound = true;
    EndBatchLine(console, *transfer);
    ExpectSpots(console, {
        {19, 18, "IND$FILE DOWNLOAD - Press ESC to abort", 0x07},
        {67, 20, "n/a  ", 0x07},
        {37, 20, "n/a", 0x07},
        {22, 12, "n/a            ", 0x07},
        {44, 15, "\xFB", 0x07},
    });
    // Only the cells of the batch line that its scroll blanked, and no field
    // covered, keep the scroll's attribute.
    for (int row = 0; row < kConsoleRows; ++row)
        for (int column = 0; column < kConsoleColumns; ++column) {
            // The scroll blanks columns 42 to 74 of row 15. The mark then covers column 44 and the
            // name 46 to 73, which leaves these four cells.
            bool scrolledIn = row == 15 && (column == 42 || column == 43 || column == 45 || column == 74);
            // ASSERT stops at the first wrong cell, so one fault does not report up to 2,000 of
            // them.
            ASSERT_EQ(scrolledIn ? 0x70 : 0x07, AttrAt(console, column, row)) << column << "," << row;
        }
    ExpectScreenMatches(console, "download_monochrome");
}

// A failed transfer's batch line is marked with "!" in the error colour, also in the
// row that the HOST ERROR box and its shadow leave in sight.
TEST_F(StatusScreenTest, FailedBatchJobsAreMarkedApartUnderTheHostErrorBox) {
    DrawStartupScreen(console, settings);
    runState.batchMode = true;
    const struct {
        const char* pcFile;
        bool completed;
    } jobs[] = {{"GOOD.TXT", true}, {"EARLY.DAT", false}, {"FINE.TXT", true}, {"FULL.DAT", false}};
    // Each new job scrolls the list up one row, so the four jobs end in rows 12 to 15 in the order
    // they ran. The test sets runFailed and counts the outcomes itself; the final box takes its "2
    // of 4" from those counts.
    for (const auto& job : jobs) {
        StartUpload(console, transfer, terminal, job.pcFile, "X", 10);
        transfer->completionFound = job.completed;
        if (!job.completed) runState.runFailed = true;
        EndBatchLine(console, *transfer);
        CountJobOutcome(runState, job.completed);
    }
    // Rows 12 to 14 are checked before the final box is drawn. Row 15 is checked after it, because
    // that is the row which must stay in sight.
    ExpectSpots(console, {
        {44, 12, "\xFB", 0x71},
        {44, 13, "!", 0x4E},
        {46, 13, "EARLY.DAT                   ", 0x71},
        {44, 14, "\xFB", 0x71},
        {46, 14, "FINE.TXT                    ", 0x71},
    });
    // The fixture itself is passed as the run.
    ShowFinalResult(*this);
    ExpectSpots(console, {
        {44, 15, "!", 0x4E},
        {46, 15, "FULL.DAT                    ", 0x71},
    });
    // Searches the whole row, since RowText without columns returns all of it; the place of the
    // text is left to the fixture.
    EXPECT_NE(RowText(console, 7).find("HOST ERROR - EXIT CODE 1"), std::string::npos);
    EXPECT_NE(RowText(console, 12).find("2 of 4 transfers failed."), std::string::npos);
    ExpectScreenMatches(console, "batch_host_error");
}

TEST_F(StatusScreenTest, ScrollKeepsItsAttributeInMonochrome) {
    ConsoleUseMonochrome(console, true);
    ShowBatchBox(console);
    // The scroll writes its blanks with 0x70 as it stands, while the mark and name fields come out
    // in the monochrome 0x07.
    StartBatchLine(console, TransferJob{Direction::Upload, "A", ""});
    EXPECT_EQ(0x70, AttrAt(console, 74, 15));   // the scrolled-in row
    EXPECT_EQ(0x07, AttrAt(console, 44, 15));   // the fields written over it
}

TEST_F(StatusScreenTest, BatchListKeepsTheLastSevenTransfers) {
    ShowBatchBox(console);
    // One job more than the seven rows 9 to 15 can hold, so FILE1 is scrolled out and row 9 starts
    // with FILE2. That is why the job in a row is row - 7 below.
    for (int i = 1; i <= 8; ++i) {
        transfer.emplace(terminal, runState, reports, TransferJob{Direction::Upload, "FILE" + std::to_string(i) + ".DAT", ""});
        StartBatchLine(console, transfer->job);
        // Jobs 3 and 6 fail, so "!" is expected in rows 10 and 13, between lines marked as
        // completed.
        transfer->completionFound = i % 3 != 0;
        EndBatchLine(console, *transfer);
    }
    for (int row = 9; row <= 15; ++row) {
        int job = row - 7;
        std::string expected = "FILE" + std::to_string(job) + ".DAT";
        // The name starts at column 46, so its last column is 45 plus its length: 54 for the nine
        // characters of FILE2.DAT.
        EXPECT_EQ(expected, RowText(console, row, 46, 45 + static_cast<int>(expected.size())));
        EXPECT_EQ(job % 3 != 0 ? 251 : '!', CharAt(console, 44, row)) << job;
        EXPECT_EQ(job % 3 != 0 ? 0x71 : 0x4E, AttrAt(console, 44, row)) << job;
        EXPECT_EQ(0x71, AttrAt(console, 46, row));
    }
}

TEST_F(StatusScreenTest, BatchLineShowsTheFirst28CharactersOfTheName) {
    ShowBatchBox(console);
    // The name has 36 characters and the field 28, columns 46 to 73: the 26 letters and "01".
    // Column 74 must stay blank.
    StartBatchLine(console, TransferJob{Direction::Upload, "abcdefghijklmnopqrstuvwxyz0123456789", ""});
    EXPECT_EQ("abcdefghijklmnopqrstuvwxyz01", RowText(console, 15, 46, 73));
    EXPECT_EQ(' ', CharAt(console, 74, 15));
}

// The column, row, text and width go to PutField. The next three members choose the stretch of one
// row that is read back, and shown is what it must hold.
struct FieldCase {
    const char* name;
    int column, row;
    std::string text;
    int width;
    int firstColumn, lastColumn, shownRow;
    std::string shown;
    int written;   // cells the field writes, anywhere on the screen
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one that StatusScreenTest already has.
class PutFieldTest : public StatusScreenTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(PutFieldTest, WritesAndClips) {
    const FieldCase& c = GetParam();
    // The fill differs from the field in both character and attribute, so blanks written by
    // PutField can be seen and counted.
    for (auto& row : console.cells)
        for (ConsoleCell& cell : row) cell = {'#', 0x11};
    PutField(console, c.column, c.row, c.text, c.width, 0x70);
    EXPECT_EQ(c.shown, RowText(console, c.shownRow, c.firstColumn, c.lastColumn));
    // Counts over the whole grid, so a stray write outside the stretch read back also fails the
    // case.
    int changed = 0;
    for (auto& row : console.cells)
        for (ConsoleCell& cell : row) changed += cell.attr == 0x70;
    EXPECT_EQ(c.written, changed);
}

// Width 0 means as wide as the text, so an empty text then writes nothing, while width 15 writes
// 15 blanks. Text that passes column 79 is dropped, not wrapped: eight letters from column 75
// leave five. A negative column becomes 79 and a row past the last becomes 24.
INSTANTIATE_TEST_SUITE_P(
    Fields, PutFieldTest,
    testing::Values(
        FieldCase{"EmptyWidth15", 22, 13, "", 15, 21, 37, 13, "#               #", 15},
        FieldCase{"EmptyWidth0", 22, 13, "", 0, 21, 37, 13, "#################", 0},
        FieldCase{"CutAtWidth", 22, 11, "1234567890123456", 15, 22, 37, 11, "123456789012345#", 15},
        FieldCase{"CutAtColumn79", 75, 3, "ABCDEFGH", 0, 74, 79, 3, "#ABCDE", 5},
        FieldCase{"NoWrapToNextRow", 75, 3, "ABCDEFGH", 0, 0, 3, 4, "####", 5},
        FieldCase{"NegativeColumnIsColumn79", -4, 2, "XYZ", 0, 78, 79, 2, "#X", 1},
        FieldCase{"RowPast24IsRow24", 10, 30, "Q", 0, 9, 11, 24, "#Q#", 1}),
    [](const testing::TestParamInfo<FieldCase>& param) { return std::string(param.param.name); });

TEST_F(StatusScreenTest, NothingIsDrawnWhileTheHostScreenIsMirrored) {
    settings.watch = true;
    StartMirror(terminal);
    // The copy is taken once the mirror is on, so the comparison covers only the status calls that
    // follow it.
    Console before = console;
    DrawStartupScreen(console, settings);
    StartUpload(console, transfer, terminal, "A.TXT", "A TEXT", 10);
    ShowMessage(console, "Waiting for initial screen");
    ShowRetries(console, 3);
    ShowBlockStatus(console, 1, 2);
    transfer->bytesDone = 5;
    ReportProgress(*transfer);
    DrawBox(console, 4, 7, 73, 12, "ERROR", 0x4E, 0x70);
    EXPECT_EQ(0, std::memcmp(&before.cells, &console.cells, sizeof console.cells));
    EXPECT_NE(0, transfer->progressTime);   // the journal still gets its time
}

TEST_F(StatusScreenTest, ValuesOutsideTheirTablesLeaveTheCellBlank) {
    // The casts make values that have no name to show. The field is still written, as 15 blanks,
    // and a later valid value replaces them.
    settings.termType = static_cast<TermType>(9);
    settings.errorCheck = static_cast<ErrorCheck>(7);
    ShowSettings(console, settings);
    EXPECT_EQ(std::string(15, ' '), RowText(console, 4, 22, 36));
    EXPECT_EQ(std::string(15, ' '), RowText(console, 7, 22, 36));
    ShowErrorCheck(console, kCrc);
    EXPECT_EQ("CRC            ", RowText(console, 7, 22, 36));
}

// TERMTYPE=AUTO says so until the run has learned the type, then names it.
TEST_F(StatusScreenTest, AutoTermTypeShowsTheTypeOnceLearned) {
    settings.termType = kTermTypeAuto;
    ShowSettings(console, settings);
    EXPECT_EQ("AUTO           ", RowText(console, 4, 22, 36));
    // The learned type is passed in and replaces AUTO in the same field; settings.termType stays
    // as it was.
    ShowTermType(console, kTv950);
    EXPECT_EQ("TV950/PC3270   ", RowText(console, 4, 22, 36));
}

// A long Linux path must not run off the left of the screen: the line starts
// at the time box's left edge and is cut at its right edge.
TEST_F(StatusScreenTest, LongFileLineStaysInsideTheTimeBox) {
    ShowTimeBox(console);
    std::string pcFile = "/home/operator/transfers/outgoing/2026/december/quarterly-report.txt";
    StartUpload(console, transfer, terminal, pcFile.c_str(), "QREPORT TEXT A", 1);
    // The line has 68 + 8 + 14 = 90 characters, so centring alone would start it at 38 - 45 = -7.
    std::string line = pcFile + "  --->  QREPORT TEXT A";
    // Makes sure the sample is long enough to matter: from 78 characters on, 38 minus half the
    // length is negative.
    ASSERT_GE(line.size(), 78u);
    // The box is 72 cells wide inside, columns 3 to 74, and the line keeps its beginning.
    EXPECT_EQ(line.substr(0, 72), RowText(console, 19, 3, 74));
    EXPECT_EQ(0x07, AttrAt(console, 2, 19));   // nothing left of the box
    EXPECT_EQ(176, CharAt(console, 75, 19));   // the shadow is left alone
}

TEST_F(StatusScreenTest, ShortLinesAreCentred) {
    ShowTimeBox(console);
    ShowMessage(console, "Waiting for initial screen");   // 26 characters: 38 - 13 = 25
    EXPECT_EQ("Waiting for initial screen", RowText(console, 21, 25, 50));
    EXPECT_EQ(' ', CharAt(console, 24, 21));
    ShowMessage(console, "Done");
    // Compares the full width of the line, so anything left of the longer message before it would
    // fail. "Done" starts at 38 - 2 = 36, which is index 33 counted from column 3.
    EXPECT_EQ(std::string(72, ' ').replace(33, 4, "Done"), RowText(console, 21, 3, 74));
}

// Without a terminal an unattended run still leaves a readable log: each new
// message once, on stderr.
TEST_F(StatusScreenTest, PlainModeWritesEachNewMessageToStderr) {
    // A precondition of the test: the messages go to stderr as plain lines when there is no
    // terminal.
    ASSERT_FALSE(console.onTerminal);
    testing::internal::CaptureStderr();
    ShowMessage(console, "Waiting for initial screen");
    // The repeat must add no second line, so three calls leave two lines.
    ShowMessage(console, "Waiting for initial screen");
    ShowMessage(console, "Using CHECKSUM error detection");
    EXPECT_EQ("Waiting for initial screen\nUsing CHECKSUM error detection\n",
              testing::internal::GetCapturedStderr());
}

// A quiet frame wait: Time counts on from the start of the data phase, the message
// line says what the program waits for, and once the wait is over the message that
// stood before it is back; without a terminal one line, not one a second.
TEST_F(StatusScreenTest, AQuietWaitCountsItsSecondsAndPutsTheMessageBack) {
    ASSERT_FALSE(console.onTerminal);
    DrawStartupScreen(console, settings);
    StartUpload(console, transfer, terminal, "data.bin", "DATA BIN A", 1000);
    // The data phase started 65 s before the fixed time, which is the 1:05 expected below.
    transfer->startTime = fakeNow - 65;
    // Shown before the capture starts, so its own line on stderr is not part of the captured text.
    ShowMessage(console, "Using CHECKSUM error detection");
    testing::internal::CaptureStderr();
    // Calls once for each second from 1 to 12. The screen follows every call and ends at 12 s,
    // while stderr gets a single line, at 5 s.
    for (unsigned second = 1; second <= 12; ++second) ShowFrameWait(console, *transfer, second);
    EXPECT_NE(RowText(console, 21).find("Waiting for the host's answer: 12 s of 20"),
              std::string::npos) << RowText(console, 21);
    EXPECT_EQ("1:05", RowText(console, 20, 11, 14));
    // Zero seconds ends the wait and brings back the earlier message, without writing it to stderr
    // again.
    ShowFrameWait(console, *transfer, 0);
    EXPECT_EQ("Waiting for the host's answer: 5 s of 20\n", testing::internal::GetCapturedStderr());
    EXPECT_NE(RowText(console, 21).find("Using CHECKSUM error detection"), std::string::npos) << RowText(console, 21);
    EXPECT_EQ(RowText(console, 21).find("Waiting"), std::string::npos);
}

// Names from the user shown in the boxes: control characters in caret form,
// as on stderr and in the journal, not as glyphs that hide what the name holds.
TEST_F(StatusScreenTest, NamesWithControlCharactersAreShownEscaped) {
    ShowBatchBox(console);
    ShowTimeBox(console);
    StartUpload(console, transfer, terminal, "a\x1b[2J\nb", "X", 1);
    // Escape and newline take two cells each as ^[ and ^J, so the seven characters of the name
    // fill nine cells, columns 46 to 54.
    EXPECT_EQ("a^[[2J^Jb", RowText(console, 15, 46, 54));
    EXPECT_NE(std::string::npos, RowText(console, 19, 3, 74).find("a^[[2J^Jb  --->  X"));
    ShowMessage(console, "host said \x07");
    EXPECT_NE(std::string::npos, RowText(console, 21, 3, 74).find("host said ^G"));
    // The hexadecimal escape ends at X because X is no hexadecimal digit; a letter from A to F in
    // its place would be read as part of the escape.
    ShowConnectionLines(console, "Using LOCAL port", "tty\x1bX, 9600 8-N-1");
    EXPECT_EQ("tty^[X, 9600 8-N-1", RowText(console, 5, 44, 61));
}

TEST_F(StatusScreenTest, DrawBoxShadowGeometry) {
    // A fill of dots makes each cell that the box and its shadow leave alone visible.
    for (auto& row : console.cells)
        for (ConsoleCell& cell : row) cell = {'.', 0x00};
    // The box covers columns 10 to 20 and rows 5 to 8. Its shadow is two columns wide on the
    // right, 21 and 22, from row 6 on, and one row high below, row 9, moved two columns right to
    // 12 to 22.
    DrawBox(console, 10, 5, 20, 8, "T", 0x5F, 0x70);
    EXPECT_EQ("     T     ", RowText(console, 5, 10, 20));
    EXPECT_EQ("..", RowText(console, 5, 21, 22));              // no shadow beside the title row
    for (int row = 6; row <= 9; ++row) EXPECT_EQ("\xB0\xB0", RowText(console, row, 21, 22));
    // The shadow below leaves the first two columns under the box untouched.
    EXPECT_EQ("..", RowText(console, 9, 10, 11));
    EXPECT_EQ(std::string(11, '\xB0'), RowText(console, 9, 12, 22));
    EXPECT_EQ('.', CharAt(console, 23, 9));
}

}  // namespace
