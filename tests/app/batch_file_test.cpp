/*
 * Checks how the text of a batch file becomes transfer jobs, and where and with what message
 * reading stops at a bad line. The fixture is itself the run handed to the functions under test;
 * it writes the text to a file in a temporary directory, opens it and asks for jobs until none is
 * left or a fatal message ends the loop. Jobs are compared as strings of direction, PC file and
 * host file, so one comparison covers both their split and their order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/batch_file.h"
#include "app/command_line.h"
#include "app_test_support.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

class BatchFile : public RunFixture {
protected:
    void SetUp() override {
        dir = MakeTempDir();
        // No command line is parsed here, so what an @ argument would set is put in place by hand.
        runState.batchMode = true;
        commandLine.batchFile = (dir / "jobs.lst").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Every job of the file, until the end or the first error.
    std::vector<std::string> Jobs(const std::string& content, std::string* error = nullptr) {
        WriteFile(commandLine.batchFile, content);
        std::vector<std::string> jobs;
        // The vector stands outside the lambda, so jobs read before a fatal message are kept and
        // can be compared as well.
        std::string message = FatalMessageOf([&] {
            OpenBatchFile(*this);
            TransferJob job;
            while (NextTransferJob(*this, job))
                jobs.push_back(std::string(job.direction == Direction::Upload ? "up" : "down") + "|" + job.pcFile +
                               "|" + job.mfSpec);
        });
        // Without an error pointer the caller expects a clean read, and a fatal message fails the
        // test here.
        if (error) *error = message;
        else EXPECT_EQ(message, "");
        return jobs;
    }
    std::filesystem::path dir;
};

using JobList = std::vector<std::string>;

TEST_F(BatchFile, LinesBecomeJobs) {
    EXPECT_EQ(Jobs("PUT A.TXT 'X.A' ASCII CRLF\r\nGET B.TXT 'X.B'\r\n"),
              (JobList{"up|A.TXT|'X.A' ASCII CRLF", "down|B.TXT|'X.B'"}));
    // Blanks around the verb and the PC name are dropped, but from the start of the host file on
    // the text is kept as written, double and trailing blanks included.
    EXPECT_EQ(Jobs("   PUT  A.TXT   'X.A'  ASCII  \n"), (JobList{"up|A.TXT|'X.A'  ASCII  "}));
    // Lone CR line ends, as old Macintosh editors write them: one job a line.
    EXPECT_EQ(Jobs("PUT a.bin 'A.BIN'\rPUT a.bin 'B.BIN'\r"), (JobList{"up|a.bin|'A.BIN'", "up|a.bin|'B.BIN'"}));
    EXPECT_EQ(Jobs("R a b\nreceive c d\nGet e f\nS g h\nsend i j\n"),
              (JobList{"down|a|b", "down|c|d", "down|e|f", "up|g|h", "up|i|j"}));
    // A verb alone still makes a job, with both names empty.
    EXPECT_EQ(Jobs("PUT\n"), (JobList{"up||"}));
    EXPECT_EQ(Jobs(""), JobList{});
}

TEST_F(BatchFile, BadLinesEndTheRunAfterTheEarlierJobs) {
    struct Case {
        std::string content;
        JobList jobs;
        const char* message;
    };
    // The message quotes the bad line unchanged, so a line of three blanks shows as three more
    // blanks after the prefix. A null message marks the overlong line, whose text is put together
    // below because it holds the file's path.
    const Case cases[] = {
        {"PUT a b\n\n", {"up|a|b"}, "Batch file error: "},
        {"PUT a b\n   \n", {"up|a|b"}, "Batch file error:    "},
        {"; comment\n", {}, "Batch file error: ; comment"},
        {"@more.lst\n", {}, "Batch file error: @more.lst"},
        {"XFER a b\nPUT c d\n", {}, "Batch file error: XFER a b"},
        {"PUT a b\r\nGET " + std::string(4100, 'c') + " D\r\nPUT e f\r\n", {"up|a|b"}, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        // The cases share one run, so the reasons of the case before must go or the count of one
        // below would fail.
        runState.systemReasons.clear();
        EXPECT_EQ(Jobs(c.content, &error), c.jobs) << c.content;
        // stderr names the file and the line the box's message does not.
        if (c.message) {
            std::string named = commandLine.batchFile + ", line " + std::to_string(c.jobs.size() + 1) + ": ";
            ASSERT_EQ(runState.systemReasons.size(), 1u) << c.content;
            EXPECT_EQ(runState.systemReasons[0].substr(0, named.size()), named) << c.content;
        }
        std::string expected = c.message ? c.message : "Line 2 of \"" + commandLine.batchFile + "\" is longer than 4095 characters.";
        EXPECT_EQ(error, expected) << c.content.substr(0, 40);
    }
}

// A PC name with blanks goes in double quotes; a quote that does not close the word
// leaves the line as it always read.
TEST_F(BatchFile, QuotedPcNamesMayHoldBlanks) {
    EXPECT_EQ(Jobs("PUT \"Q4 report.txt\" 'USER.Q4'\n"
                   "GET \"a b\"\n"
                   "PUT \"\" X\n"
                   "PUT \"odd\"name X\n"
                   "PUT \"open X\n"),
              (JobList{"up|Q4 report.txt|'USER.Q4'", "down|a b|", "up||X", "up|\"odd\"name|X", "up|\"open|X"}));
}

TEST_F(BatchFile, AJobReadsBackAsItsBatchLine) {
    // The first host file begins with a blank, as a parsed command line leaves it, and the second
    // does not; both are written with a single blank before them and read back without it.
    const TransferJob jobs[] = {{Direction::Upload, "Q4 report.txt", " 'USER.Q4' ASCII"},
                                {Direction::Download, "b.dat", "B"}};
    EXPECT_EQ(BatchLineOf(jobs[0]), "PUT \"Q4 report.txt\" 'USER.Q4' ASCII");
    EXPECT_EQ(BatchLineOf(jobs[1]), "GET b.dat B");
    EXPECT_EQ(Jobs(BatchLineOf(jobs[0]) + "\n" + BatchLineOf(jobs[1]) + "\n"),
              (JobList{"up|Q4 report.txt|'USER.Q4' ASCII", "down|b.dat|B"}));
}

// A line of 200 characters is one transfer, not a cut name and a second job.
TEST_F(BatchFile, LongLinesAreOneJobEach) {
    const std::string pcFile = "/home/operator/nightly/" + std::string(150, 'p') + ".dat";
    const std::string mfSpec = "'PROD.NIGHTLY.DATA' ASCII CRLF LRECL(255)";
    const std::string line = "PUT " + pcFile + " " + mfSpec;
    // Guards the test's own data: a shorter line would no longer show what the test is about.
    ASSERT_GE(line.size(), 200u);
    EXPECT_EQ(Jobs(line + "\r\nGET b B\r\n"), (JobList{"up|" + pcFile + "|" + mfSpec, "down|b|B"}));
}

TEST_F(BatchFile, MissingFile) {
    commandLine.batchFile = (dir / "none.lst").string();
    EXPECT_EQ(FatalMessageOf([&] { OpenBatchFile(*this); }), "Unable to open BATCH file.");
    ASSERT_EQ(runState.systemReasons.size(), 1u);
    EXPECT_NE(runState.systemReasons[0].find("none.lst"), std::string::npos);
}

// Each run hands out its own command line's job once.
TEST(SingleTransfer, TheCommandLineJobIsHandedOutOnce) {
    TransferJob job;
    {
        TestRun run;
        EXPECT_TRUE(NextTransferJob(run, job));
        EXPECT_FALSE(NextTransferJob(run, job));
        EXPECT_FALSE(NextTransferJob(run, job));
    }
    // A new run gets its job again, so the note that a job was handed out has to live in the run
    // and not in a static.
    TestRun next;
    EXPECT_TRUE(NextTransferJob(next, job));
}

}  // namespace
