// The lines a transfer leaves on stderr without a display: when a progress line
// is due, what it says, and the summary at the transfer's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/transfer_lines.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

struct Step {
    std::time_t at;       // seconds after the start
    uint64_t bytesDone;
    const char* line;     // the line due, or nullptr
};

struct ProgressCase {
    const char* name;
    Direction direction;
    uint64_t fileSize;
    std::vector<Step> steps;
};

constexpr std::time_t kStart = 1'000'000;

// Every tenth of a known size, and 30 s after the last line whatever moved.
const ProgressCase kProgressCases[] = {
    {"upload: tenths, and 30 s between them",
     Direction::Upload,
     1000,
     {{1, 50, nullptr},
      {2, 100, "PUT up.bin: 100 of 1000 bytes (10%), 0:02, 50 cps, 3 retries"},
      {3, 150, nullptr},
      {10, 199, nullptr},
      {11, 450, "PUT up.bin: 450 of 1000 bytes (45%), 0:11, 40 cps, 3 retries"},
      {40, 460, nullptr},
      {41, 460, "PUT up.bin: 460 of 1000 bytes (46%), 0:41, 11 cps, 3 retries"},
      {42, 500, "PUT up.bin: 500 of 1000 bytes (50%), 0:42, 11 cps, 3 retries"},
      {43, 1000, "PUT up.bin: 1000 of 1000 bytes (100%), 0:43, 23 cps, 3 retries"}}},
    {"download: no size, a line every 30 s",
     Direction::Download,
     0,
     {{1, 5000, nullptr},
      {29, 90000, nullptr},
      {30, 100000, "GET up.bin: 100000 bytes, 0:30, 3333 cps, 3 retries"},
      {59, 200000, nullptr},
      {75, 250000, "GET up.bin: 250000 bytes, 1:15, 3333 cps, 3 retries"}}},
    {"an empty upload has no size to count tenths of",
     Direction::Upload,
     0,
     {{0, 0, nullptr}, {30, 0, "PUT up.bin: 0 bytes, 0:30, 0 cps, 3 retries"}}},
    // 4.5 GiB at 9600 baud: nothing wraps at 4 GiB, and the time shows its hours.
    {"past 4 GiB and past an hour",
     Direction::Upload,
     4'831'838'208,
     {{30, 28800, "PUT up.bin: 28800 of 4831838208 bytes (0%), 0:30, 960 cps, 3 retries"},
      {11986, 11'506'560, "PUT up.bin: 11506560 of 4831838208 bytes (0%), 3:19:46, 960 cps, 3 retries"},
      {4'500'000, 4'320'000'000, "PUT up.bin: 4320000000 of 4831838208 bytes (89%), 1250:00:00, 960 cps, 3 retries"}}},
};

using TransferLines = RunFixture;

TEST_F(TransferLines, AProgressLineIsDueAtEveryTenthOrAfterThirtySeconds) {
    for (const ProgressCase& c : kProgressCases) {
        SCOPED_TRACE(c.name);
        TransferState transfer(terminal, runState, reports, TransferJob{c.direction, "up.bin", "UP"});
        transfer.fileSize = c.fileSize;
        transfer.startTime = kStart;
        transfer.retries = 3;
        transfer.progressShown = true;
        ProgressLines lines;
        for (const Step& step : c.steps) {
            transfer.bytesDone = step.bytesDone;
            transfer.progressMicros = static_cast<uint64_t>(step.at) * 1'000'000;
            std::optional<std::string> line = DueProgressLine(transfer, kStart + step.at, lines);
            if (step.line == nullptr) EXPECT_FALSE(line) << "at " << step.at << ": " << line.value_or("");
            else EXPECT_EQ(line.value_or("(none)"), step.line) << "at " << step.at;
        }
    }
}

// The time of the data phase up to the last progress, as the summary reads it.
void Took(TransferState& transfer, uint64_t micros) {
    transfer.progressShown = true;
    transfer.progressMicros = transfer.startMicros + micros;
}

TEST_F(TransferLines, TheSummaryNamesTheTransferItsFiguresAndTheHostsLine) {
    TransferState upload(terminal, runState, reports, TransferJob{Direction::Upload, "pc/up.bin", "UP"});
    upload.bytesDone = 80000;
    Took(upload, 8'000'000);
    EXPECT_EQ(TransferSummaryLine(upload, "Cq INW0001I FILE TRANSFER COMPLETE"),
              "PUT pc/up.bin: 80000 bytes, 0:08, 10000 cps; host: Cq INW0001I FILE TRANSFER COMPLETE");
    // No data frame moved: no time to divide by.
    TransferState download(terminal, runState, reports, TransferJob{Direction::Download, "copy", "COPY"});
    EXPECT_EQ(TransferSummaryLine(download, "INW0002E DATA SET NOT FOUND"),
              "GET copy: 0 bytes, 0:00, 0 cps; host: INW0002E DATA SET NOT FOUND");
    // Past 4 GiB and past 100 hours nothing wraps or is cut.
    TransferState huge(terminal, runState, reports, TransferJob{Direction::Upload, "pc/up.bin", "UP"});
    huge.bytesDone = 4'831'838'208;
    Took(huge, 5'033'165'000'000);
    EXPECT_EQ(TransferSummaryLine(huge, "HOST"), "PUT pc/up.bin: 4831838208 bytes, 1398:06:05, 959 cps; host: HOST");
    // A path longer than the message area stays whole.
    std::string longPath(3000, 'p');
    TransferState longName(terminal, runState, reports, TransferJob{Direction::Upload, longPath, "X"});
    Took(longName, 1'000'000);
    EXPECT_EQ(TransferSummaryLine(longName, "HOST"), "PUT " + longPath + ": 0 bytes, 0:01, 0 cps; host: HOST");
    // A screen that showed a frame's data holds no message of the host's.
    EXPECT_EQ(TransferSummaryLine(upload, ""), "PUT pc/up.bin: 80000 bytes, 0:08, 10000 cps");
    upload.retries = 1;
    EXPECT_EQ(TransferSummaryLine(upload, "OK"), "PUT pc/up.bin: 80000 bytes, 0:08, 10000 cps, 1 retry; host: OK");
    upload.retries = 106;
    EXPECT_EQ(TransferSummaryLine(upload, ""), "PUT pc/up.bin: 80000 bytes, 0:08, 10000 cps, 106 retries");
}

// A transfer shorter than a second is no second long: its time and rate are real.
TEST_F(TransferLines, AShortTransferGivesItsRealTimeAndRate) {
    TransferState upload(terminal, runState, reports, TransferJob{Direction::Upload, "a.txt", "A"});
    upload.bytesDone = 500;
    upload.fileSize = 500;
    upload.startMicros = 7'000'000;
    Took(upload, 250'000);
    EXPECT_EQ(TransferSummaryLine(upload, ""), "PUT a.txt: 500 bytes, 0:00, 2000 cps");
    ProgressLines lines;
    EXPECT_EQ(DueProgressLine(upload, kStart, lines).value_or("(none)"),
              "PUT a.txt: 500 of 500 bytes (100%), 0:00, 2000 cps, 0 retries");
}

// A run over several lines names the line before each line it leaves; a run over
// one leaves its lines as they always were.
TEST_F(TransferLines, SeveralLinesNameTheLineAndOneLineNothing) {
    EXPECT_EQ("", LineLabel(1, 1));
    EXPECT_EQ("line 1: ", LineLabel(1, 2));
    EXPECT_EQ("line 32: ", LineLabel(32, 32));
    ASSERT_FALSE(console.onTerminal);
    TransferState upload(terminal, runState, reports, TransferJob{Direction::Upload, "up.bin", "UP"});
    upload.fileSize = 1000;
    upload.startTime = kStart;
    upload.bytesDone = 500;
    upload.progressTime = kStart + 5;
    Took(upload, 5'000'000);
    testing::internal::CaptureStderr();
    ReportProgressLine(console, upload);
    ProgressLines own;
    ReportProgressLine(console, upload, LineLabel(3, 4), own);
    EXPECT_EQ("PUT up.bin: 500 of 1000 bytes (50%), 0:05, 100 cps, 0 retries\n"
              "line 3: PUT up.bin: 500 of 1000 bytes (50%), 0:05, 100 cps, 0 retries\n",
              testing::internal::GetCapturedStderr());
}

}  // namespace
