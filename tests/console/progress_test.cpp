// Bar arithmetic and the statistics of RefreshProgress.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/progress.h"
#include "core/tick_clock.h"
#include "screen_snapshot.h"
#include "support/test_run.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

using namespace tavro;

namespace {

// Builds the expected bar from CP437 codes: 0xDB is the full block, 0xDD the left half block and
// 0xFA a small dot. The order is fixed, so a half cell can stand only between the full cells and
// the dots.
std::string Bar(int full, int half, int dots) {
    return std::string(full, '\xDB') + std::string(half, '\xDD') + std::string(dots, '\xFA');
}

// The counts full, half and dots of a case must add up to width, because the whole string is
// compared, its length included.
struct BarCase {
    uint16_t width;
    uint64_t value, maximum;
    int full, half, dots;
};

class LongBarTest : public testing::TestWithParam<BarCase> {};

TEST_P(LongBarTest, Shape) {
    const BarCase& c = GetParam();
    EXPECT_EQ(Bar(c.full, c.half, c.dots), MakeLongBar(c.width, c.value, c.maximum));
}

constexpr uint64_t k100MB = 100'000'000;
constexpr uint64_t k5GB = 5'000'000'000;

// The expected counts come from whole half cells, 2 x width x value / maximum, rounded down. For 1
// of 6 that is 80 / 6 = 13 halves, so 6 full cells, 1 half and 33 dots; for 1 of 3 it is 26
// halves, so 13 full cells and no half. A value above the maximum fills the bar, and a maximum of
// 0 gives dots only.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongBarTest,
    testing::Values(BarCase{40, 0, 1, 0, 0, 40}, BarCase{40, 7, 7, 40, 0, 0},
                    BarCase{40, 1, 3, 13, 0, 27}, BarCase{40, 1, 6, 6, 1, 33},
                    BarCase{40, 25'000, 100'000, 10, 0, 30},
                    // Beyond what 32-bit products hold: 2 x 40 x value passes 2^32.
                    BarCase{40, k100MB / 2, k100MB, 20, 0, 20},
                    BarCase{40, k100MB - 1, k100MB, 39, 1, 0},
                    BarCase{40, k5GB / 4, k5GB, 10, 0, 30},
                    BarCase{40, k5GB * 3 / 80, k5GB, 1, 1, 38},
                    BarCase{40, 4'294'967'295ull, 4'294'967'295ull, 40, 0, 0},
                    BarCase{40, 9, 8, 40, 0, 0}, BarCase{40, 5, 0, 0, 0, 40}),
    [](const testing::TestParamInfo<BarCase>& each) {
        // Test names must be unique within the suite and the width is not part of them, so two
        // cases may not share both value and maximum.
        return std::to_string(each.param.value) + "_of_" + std::to_string(each.param.maximum);
    });

struct ShortBarCase {
    uint16_t value, maximum;
    int full, half, dots;
};

class ShortBarTest : public testing::TestWithParam<ShortBarCase> {};

TEST_P(ShortBarTest, Width15) {
    const ShortBarCase& c = GetParam();
    EXPECT_EQ(Bar(c.full, c.half, c.dots), MakeBar(15, c.value, c.maximum));
}

// The same rounding at 15 cells: 11 of 22 is 30 x 11 / 22 = 15 halves, drawn as 7 full cells and 1
// half. 1999 of 2000 gives 29 halves, so the bar is not full until the value reaches the maximum.
INSTANTIATE_TEST_SUITE_P(Cases, ShortBarTest,
                         testing::Values(ShortBarCase{0, 1, 0, 0, 15}, ShortBarCase{22, 22, 15, 0, 0},
                                         ShortBarCase{11, 22, 7, 1, 7}, ShortBarCase{23, 22, 15, 0, 0},
                                         ShortBarCase{1, 1, 15, 0, 0}, ShortBarCase{1, 30, 0, 1, 14},
                                         ShortBarCase{1999, 2000, 14, 1, 0},
                                         ShortBarCase{3, 0, 0, 0, 15}),
                         [](const testing::TestParamInfo<ShortBarCase>& each) {
                             return std::to_string(each.param.value) + "_of_" + std::to_string(each.param.maximum);
                         });

class RefreshTest : public RunFixture {
protected:
    void SetUp() override {
        fakeNow = 50'000;
        // The clock keeps the address of fakeNow, so a later change to fakeNow moves the time the
        // code under test reads.
        simulatedClock.fixedCalendar = &fakeNow;
        transfer.startTime = fakeNow;
    }
    // Seconds count from the start of the transfer, not from the call before, so a test may step
    // back in time, as from 4 s to 3 s. The clock and the counts must be set before ReportProgress
    // reads them.
    void After(std::time_t seconds, uint64_t bytesDone, uint64_t fileSize) {
        fakeNow = transfer.startTime + seconds;
        transfer.bytesDone = bytesDone;
        transfer.fileSize = fileSize;
        ReportProgress(transfer);
    }
    TransferState transfer{terminal, runState, reports, TransferJob{}};
    std::time_t fakeNow = 0;
};

// An elapsed time of 0 is counted as 1 s, which keeps the rate defined: 1914 bytes in the first
// second show as 1914 in the rate field of row 13 too. The progress time is moved on by that
// second as well.
TEST_F(RefreshTest, FirstFrameInTheStartingSecondCountsOneSecond) {
    After(0, 1914, 0);
    EXPECT_EQ("0:01 ", RowText(console, 20, 11, 15));
    EXPECT_EQ("1914           ", RowText(console, 13, 22, 36));
    EXPECT_EQ("1914           ", RowText(console, 11, 22, 36));
    EXPECT_EQ(transfer.startTime + 1, transfer.progressTime);
}

// 3000 / 4 is exactly 750, while 1000 / 3 = 333.3 shows as 333.
TEST_F(RefreshTest, AverageCpsTruncates) {
    After(4, 3000, 0);
    EXPECT_EQ("750            ", RowText(console, 13, 22, 36));
    After(3, 1000, 0);
    EXPECT_EQ("333            ", RowText(console, 13, 22, 36));
}

TEST_F(RefreshTest, DownloadLeavesBarAndTimeLeftAlone) {
    // Fills the grid with a character the display does not use here, so that a write to the bar or
    // to the time left would show, even a write of blanks.
    for (auto& row : console.cells)
        for (ConsoleCell& cell : row) cell = {'#', 0};
    After(10, 5000, 0);
    EXPECT_EQ(std::string(40, '#'), RowText(console, 20, 18, 57));
    EXPECT_EQ("#####", RowText(console, 20, 67, 71));
}

// 25,000 bytes in 20 s leave 75,000 bytes, or 60 s at the same rate. A quarter of the 40 cells is
// 10.
TEST_F(RefreshTest, UploadShowsBarAndTimeLeft) {
    After(20, 25'000, 100'000);
    EXPECT_EQ("1:00 ", RowText(console, 20, 67, 71));
    EXPECT_EQ(Bar(10, 0, 30), RowText(console, 20, 18, 57));
    EXPECT_EQ(0x09, console.cells[20][18].attr);
}

// Long times show their hours, in the lines whole and in the time box's seven
// characters as hours and minutes, then hours.
TEST(ClockTextTest, HoursAppearAndTheFieldNeverOverflows) {
    // The field shows the full clock up to 9:59:59, which is seven characters. From 10 hours it
    // drops the seconds, from 1000 hours the minutes too, and from 1,000,000 hours it stays at
    // 999999+. For example 97,500 s is 27 h and 300 s, so 27:05:00 in a line and 27h05m in the
    // field.
    const struct {
        uint64_t seconds;
        const char* line;
        const char* field;
    } cases[] = {
        {0, "0:00", "0:00"},
        {59, "0:59", "0:59"},
        {60, "1:00", "1:00"},
        {3599, "59:59", "59:59"},
        {3600, "1:00:00", "1:00:00"},
        {11986, "3:19:46", "3:19:46"},
        {35999, "9:59:59", "9:59:59"},
        {36000, "10:00:00", "10h00m"},
        {97500, "27:05:00", "27h05m"},
        {100 * 3600 + 61, "100:01:01", "100h01m"},
        {999 * 3600 + 59 * 60 + 59, "999:59:59", "999h59m"},
        {1000 * 3600, "1000:00:00", "1000h"},
        {5'033'165, "1398:06:05", "1398h"},
        {999'999ull * 3600, "999999:00:00", "999999h"},
        {1'000'000ull * 3600, "1000000:00:00", "999999+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.line, ClockText(c.seconds));
        EXPECT_EQ(c.field, ClockFieldText(c.seconds));
        EXPECT_LE(ClockFieldText(c.seconds).size(), kClockFieldWidth);
    }
}

TEST_F(RefreshTest, LongTimesShowTheirHoursInTheBox) {
    // 6,000 s is 1:40:00, whose seven characters fill columns 11 to 17 and end right before the
    // bar at column 18.
    After(100 * 60, 1, 1000);
    EXPECT_EQ("1:40:00", RowText(console, 20, 11, 17));
    EXPECT_EQ(0x09, console.cells[20][18].attr) << "the bar's first cell stays the bar's";
}

// 3,000 seconds into a 4 GB upload the product elapsed x size is far past 2^32.
TEST_F(RefreshTest, LargeUploadShowsATrueTimeLeft) {
    // 3,000,000,000 bytes remain after 1,000,000,000 in 3,000 s, so 9,000 s are left, or 2:30:00.
    After(3000, 1'000'000'000, 4'000'000'000);
    EXPECT_EQ("2:30:00", RowText(console, 20, 67, 73));
    EXPECT_EQ(Bar(10, 0, 30), RowText(console, 20, 18, 57));
    After(600, 1'000'000'000, 4'000'000'000);
    // The two trailing blanks prove that the shorter time wipes out the end of the 2:30:00 shown
    // before it.
    EXPECT_EQ("30:00  ", RowText(console, 20, 67, 73));
}

// Past 4 GiB nothing wraps: 4.5 GiB at 960 characters a second is about 1,400 hours.
TEST_F(RefreshTest, SizesPastFourGibibytesCountWhole) {
    constexpr uint64_t kSize = 4'831'838'208;
    After(10, 9600, kSize);
    EXPECT_EQ("9600           ", RowText(console, 11, 22, 36));
    EXPECT_EQ("960            ", RowText(console, 13, 22, 36));
    EXPECT_EQ("1398h  ", RowText(console, 20, 67, 73));
    After(4'500'000, 4'320'000'000, kSize);
    EXPECT_EQ("4320000000     ", RowText(console, 11, 22, 36));
    // 80 x 4,320,000,000 / 4,831,838,208 is 71.5, so 71 halves: 35 full cells, 1 half and 4 dots.
    EXPECT_EQ(Bar(35, 1, 4), RowText(console, 20, 18, 57));
}

TEST_F(RefreshTest, MoreBytesThanTheSizeLeaveNoTime) {
    // With more bytes done than the size, the remainder counts as zero instead of turning negative
    // or wrapping.
    After(10, 2000, 1000);
    EXPECT_EQ("0:00 ", RowText(console, 20, 67, 71));
}

TEST_F(RefreshTest, JournalElapsedIsZeroUntilTheTransferRefreshes) {
    After(65, 10, 0);
    EXPECT_EQ(65u, TransferElapsedSeconds(transfer));
    TransferState next(terminal, runState, reports, TransferJob{});   // the next job, no progress shown yet
    // The start time alone gives no elapsed time; that needs a progress report on this very
    // TransferState, and the 65 s of the job before do not carry over.
    next.startTime = fakeNow;
    EXPECT_EQ(0u, TransferElapsedSeconds(next));
}

}  // namespace
