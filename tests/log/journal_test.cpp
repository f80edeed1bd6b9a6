// The journal's records, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/settings.h"
#include "log/journal.h"
#include "log_test_support.h"
#include "support/test_run.h"
#include "term/host_screen.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

using namespace tavro;

namespace {

class JournalTest : public RunFixture {
protected:
    void SetUp() override {
        UseFixedCalendar(*this, fixedNow);
        settings.journalFile = scratch.Path("tavro.log");
        std::memset(hostScreen.cells, ' ', kScreenCells);
    }
    // A transfer of the run whose data phase ran `seconds` and moved `bytes`, ended
    // with the fixture's failure and partial file.
    void Transfer(Direction direction, const std::string& pcFile, uint32_t seconds, uint64_t bytes, bool ok) {
        TransferState transfer(terminal, runState, reports, TransferJob{direction, pcFile, ""});
        transfer.startTime = fixedNow - seconds;
        transfer.bytesDone = bytes;
        transfer.completionFound = ok;
        transfer.failure = failure;
        transfer.partialFile = partialFile;
        ReportProgress(transfer);
        WriteJournalRecord(transfer, TransferElapsedSeconds(transfer));
    }
    std::string Journal() { return ReadWholeFile(settings.journalFile); }
    LogScratch scratch;
    std::time_t fixedNow = 0;
    // What the failed transfers that follow end with.
    std::string failure;
    std::string partialFile;
};

TEST_F(JournalTest, RecordsOfABatchInOrder) {
    std::memcpy(hostScreen.cells, "DATA SET TRANSFERRED", 20);
    hostScreen.cells[72] = 'X';
    hostScreen.cells[73] = 'Y';   // cell 73 is not shown
    std::string screenLine = "    DATA SET TRANSFERRED" + std::string(52, ' ') + "X\n";
    Transfer(Direction::Upload, "REPORT.TXT", 125, 52113, true);
    Transfer(Direction::Download, "c:/data/Mixed Case.bin", 100 * 60 + 1, 10'000'000, true);
    Transfer(Direction::Upload, "LAST", 0, 0, false);
    EXPECT_EQ("SEN -OK-  06/30/94 14:02:51    2:05   52113 REPORT.TXT\n" + screenLine +
                  "rec -OK-  06/30/94 14:02:51  100:01 10000000 c:/data/Mixed Case.bin\n" + screenLine +
                  "SEN FAIL  06/30/94 14:02:51    0:01       0 LAST\n"
                  ">  \n" + screenLine,
              Journal());
}

// The error line tells what ended the transfer and where a download's data went.
TEST_F(JournalTest, FailedTransferCarriesItsFailure) {
    failure = "Timeout waiting for host.";
    Transfer(Direction::Download, "X", 1000 * 60, 7, false);
    partialFile = "pc/X.part";
    Transfer(Direction::Download, "X", 0, 7, false);
    EXPECT_EQ("rec FAIL  06/30/94 14:02:51  1000:00       7 X\n"
              ">  Timeout waiting for host.\n"
              "    " + std::string(73, ' ') + "\n"
              "rec FAIL  06/30/94 14:02:51    0:01       7 X\n"
              ">  Timeout waiting for host.  (data so far in pc/X.part)\n"
              "    " + std::string(73, ' ') + "\n",
              Journal());
}

// A transfer that ended before any data frame moved shows no time, rather
// than the time of an earlier transfer.
TEST_F(JournalTest, TransferWithoutDataShowsNoTime) {
    Transfer(Direction::Upload, "FIRST", 30, 100, true);
    // The next job, its data phase begun as long ago, ends before a data frame moves.
    TransferState second(terminal, runState, reports, TransferJob{Direction::Upload, "SECOND", ""});
    second.startTime = fixedNow - 30;
    second.completionFound = true;
    WriteJournalRecord(second, TransferElapsedSeconds(second));
    std::string journal = Journal();
    EXPECT_NE(std::string::npos, journal.find("14:02:51    0:00       0 SECOND\n"));
}

// A line of a run on several lines names itself after the file; a run on one line
// writes the record as ever (the tests above).
TEST_F(JournalTest, RecordOfASeveralLineRunNamesItsLine) {
    runState.line = 3;
    failure = "Timeout limit reached while waiting for frame.";
    Transfer(Direction::Download, "X Y", 5, 7, false);
    EXPECT_EQ("rec FAIL  06/30/94 14:02:51    0:05       7 X Y  (line 3)\n"
              ">  Timeout limit reached while waiting for frame.\n"
              "    " + std::string(73, ' ') + "\n",
              Journal());
}

TEST_F(JournalTest, NoJournalNamedCreatesNothing) {
    settings.journalFile.clear();
    Transfer(Direction::Upload, "A", 1, 1, true);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.dir));
}

// Skipped, and said once a run with the reason; the next record tries again.
TEST_F(JournalTest, UnopenableJournalIsSkippedAndSaidOnce) {
    settings.journalFile = scratch.dir.string();   // a directory
    Transfer(Direction::Upload, "A", 1, 1, true);
    Transfer(Direction::Upload, "A2", 1, 1, true);
    ASSERT_EQ(runState.systemReasons.size(), 1u);
    EXPECT_EQ(runState.systemReasons[0], scratch.dir.string() + ": journal not written: Is a directory");
    settings.journalFile = scratch.Path("tavro.log");
    Transfer(Direction::Upload, "B", 1, 1, true);
    EXPECT_EQ(0u, Journal().find("SEN -OK-  06/30/94 14:02:51    0:01       1 B\n"));
}

// A name, an error or a host line with control characters stays one line each:
// a record keeps its three lines, and no escape sequence reaches whoever reads it.
TEST_F(JournalTest, ControlCharactersAreWrittenEscaped) {
    std::memcpy(hostScreen.cells, "HOST\x1b[2JSAYS\rNO", 15);
    failure = "Can't open PC file for output.\n>  forged";
    Transfer(Direction::Download, "pc/two\nrec -OK-  06/30/94 14:02:51    0:01   1 fake\x1b]0;x\x07", 1, 5, false);
    EXPECT_EQ("rec FAIL  06/30/94 14:02:51    0:01       5 pc/two^Jrec -OK-  06/30/94 14:02:51    0:01   1 fake^[]0;x^G\n"
              ">  Can't open PC file for output.^J>  forged\n"
              "    HOST^[[2JSAYS^MNO" + std::string(58, ' ') + "\n",
              Journal());
}

// Counts past 4 GiB are whole, and a field widens rather than cutting a number.
TEST_F(JournalTest, LargeCountsWidenTheirField) {
    Transfer(Direction::Upload, "HUGE", 5'033'165, 4'831'838'208, false);
    EXPECT_EQ(0u, Journal().find("SEN FAIL  06/30/94 14:02:51  83886:05 4831838208 HUGE\n"));
}

// A FIFO that no one reads is skipped at once, and said; the run is not held.
TEST_F(JournalTest, AFifoWithoutAReaderIsSkipped) {
    settings.journalFile = scratch.Path("journal.fifo");
    ASSERT_EQ(mkfifo(settings.journalFile.c_str(), 0600), 0);
    Transfer(Direction::Upload, "A", 1, 1, true);
    ASSERT_EQ(runState.systemReasons.size(), 1u);
    EXPECT_EQ(runState.systemReasons[0], settings.journalFile + ": journal not written: no process reads the FIFO");
}

// Two runs appending to one journal at once: a record whose escaped name passes
// any stream buffer still goes out whole, never torn by the other run's records.
TEST_F(JournalTest, ALongRecordStaysWholeWhileAnotherRunAppends) {
    const std::string longName = "pc/" + std::string(1262, '\x01');   // each byte escapes to ^A
    constexpr int kRecords = 60;
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        int fd = open(settings.journalFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        const std::string line = "rec -OK-  06/30/94 14:02:51    0:01       1 other\n    other's screen\n";
        for (int i = 0; i < 20 * kRecords; ++i)
            if (write(fd, line.data(), line.size()) < 0) _exit(1);
        _exit(0);
    }
    for (int i = 0; i < kRecords; ++i) Transfer(Direction::Upload, longName, 1, 1, true);
    int status = 0;
    waitpid(other, &status, 0);
    std::string escaped;
    for (int j = 0; j < 1262; ++j) escaped += "^A";
    std::istringstream lines(Journal());
    int whole = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("^A") == std::string::npos) continue;
        // The long summary line whole, and at once its screen line.
        EXPECT_EQ(line, "SEN -OK-  06/30/94 14:02:51    0:01       1 pc/" + escaped);
        std::string next;
        std::getline(lines, next);
        EXPECT_EQ(next, "    " + std::string(73, ' '));
        ++whole;
    }
    EXPECT_EQ(whole, kRecords);
}

}  // namespace
