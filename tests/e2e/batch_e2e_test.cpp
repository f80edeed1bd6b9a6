// A batch that goes on past a failed job (ONERROR=CONTINUE), the RERUN= file of what
// is left to do, and the exit code of a partial batch: the real tavro against
// tavro-hostsim.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> kContinue = {"/ONERROR=CONTINUE", "/RERUN=rerun.lst", "/RETURNCODES=0,8,4"};

// A PC file that is not there, a download whose second frame is damaged every time
// it is painted: both jobs fail, the upload between them and after them goes
// through, and the next night's run of the RERUN= file finishes the work.
TEST(BatchGoesOn, FailedJobsAreSkippedKeptForTheRerunAndFinishedByIt) {
    Workspace workspace;
    const std::string big = RandomBytes(6000, 231);
    const std::string small = TextLines(200, 232);
    WriteFile(workspace.HostPath("BIG"), big);
    WriteFile(workspace.PcPath("small"), small);
    const std::string missingLine = "PUT \"" + Workspace::PcArg("late report") + "\" LATE";
    const std::string bigLine = "GET " + Workspace::PcArg("big.copy") + " BIG";
    WriteFile((workspace.root / "jobs.lst").string(),
              missingLine + "\n" + bigLine + "\nPUT " + Workspace::PcArg("small") + " SMALL\n");

    Session night;
    night.hostsimArgs = {"--bad-frame", "1"};
    night.tavroArgs = kContinue;
    night.tavroArgs.push_back("/MAXRETRIES=2");
    night.journal = true;
    night.transfer = {"@jobs.lst"};
    SessionResult result = RunSession(workspace, night);
    EXPECT_EQ(result.tavroExit, 4) << Diagnosis(result);
    EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
    EXPECT_EQ(ReadFile(workspace.HostPath("SMALL")), small);
    EXPECT_EQ(JournalSummaries(result.journal), (std::vector<std::string>{"SEN FAIL", "rec FAIL", "SEN -OK-"}))
        << result.journal;
    EXPECT_TRUE(Holds(result.journal, ">  Can't open PC file for input.")) << result.journal;
    EXPECT_TRUE(Holds(result.journal, ">  Too many retries of one frame.")) << result.journal;
    EXPECT_TRUE(Holds(result.tavroStderr, "HOST ERROR - EXIT CODE 4\n")) << result.tavroStderr;
    EXPECT_TRUE(Holds(result.tavroStderr, "2 of 3 transfers failed.\n")) << result.tavroStderr;
    EXPECT_FALSE(FileExists(workspace.PcPath("big.copy")));
    EXPECT_TRUE(FileExists(workspace.PcPath("big.copy.part")));
    EXPECT_EQ(ReadFile((workspace.root / "rerun.lst").string()), missingLine + "\n" + bigLine + "\n");

    WriteFile(workspace.PcPath("late report"), small);
    Session rerun;
    rerun.tavroArgs = kContinue;
    rerun.journal = true;
    rerun.transfer = {"@rerun.lst"};
    result = RunSession(workspace, rerun);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_EQ(ReadFile(workspace.HostPath("LATE")), small);
    EXPECT_TRUE(ReadFile(workspace.PcPath("big.copy")) == big);
    EXPECT_FALSE(FileExists(workspace.PcPath("big.copy.part"))) << "the whole download replaces what was kept";
    EXPECT_EQ(ReadFile((workspace.root / "rerun.lst").string()), "");
}

// A lost link is the line's failure, not the job's: the run ends, with the error
// code, and the RERUN= file holds the job it ended and the one that never ran.
TEST(BatchGoesOn, ALostLinkStillEndsTheRun) {
    Workspace workspace;
    WriteFile(workspace.PcPath("a"), RandomBytes(8000, 233));
    WriteFile(workspace.PcPath("b"), "b");
    const std::string lines = "PUT " + Workspace::PcArg("a") + " A\nPUT " + Workspace::PcArg("b") + " B\n";
    WriteFile((workspace.root / "jobs.lst").string(), lines);
    Session session;
    session.hostsimArgs = {"--close-after", "1"};
    session.tavroArgs = kContinue;
    session.transfer = {"@jobs.lst"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 8) << Diagnosis(result);
    EXPECT_TRUE(Holds(result.tavroStderr, "ERROR - EXIT CODE 8\nCommunications link lost.\n")) << result.tavroStderr;
    EXPECT_FALSE(FileExists(workspace.HostPath("B")));
    EXPECT_EQ(ReadFile((workspace.root / "rerun.lst").string()), lines);
}

}  // namespace
