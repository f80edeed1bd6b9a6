// A batch over several lines at once: the real tavro against one tavro-hostsim per
// line over one host directory.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/lines_harness.h"

namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Put(const std::string& pc, const std::string& host) { return "PUT " + Workspace::PcArg(pc) + " " + host + "\n"; }
std::string Get(const std::string& pc, const std::string& host) { return "GET " + Workspace::PcArg(pc) + " " + host + "\n"; }

// The line a record names, 0 for none.
int LineOf(const std::string& record) {
    std::smatch match;
    static const std::regex named(R"(  \(line (\d+)\)\n)");
    return std::regex_search(record, match, named) ? std::stoi(match[1]) : 0;
}

// Three lines carry uploads and downloads at once; every file arrives byte for byte,
// every line takes jobs, and each record names its line.
TEST(Lines, ThreeLinesMoveEveryFileByteForByteBothWays) {
    Workspace workspace;
    const size_t sizes[] = {1, 2500, 7000, 12000, 300, 20000};
    std::string batch;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        WriteFile(workspace.PcPath("up" + std::to_string(i)), RandomBytes(sizes[i], 500 + static_cast<uint32_t>(i)));
        WriteFile(workspace.HostPath("DN" + std::to_string(i)), RandomBytes(sizes[i], 600 + static_cast<uint32_t>(i)));
        batch += Put("up" + std::to_string(i), "UP" + std::to_string(i));
        batch += Get("down" + std::to_string(i), "DN" + std::to_string(i));
    }
    LinesSession session;
    session.batch = batch;
    LinesResult result = RunLinesSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << LinesDiagnosis(result);
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string n = std::to_string(i);
        EXPECT_EQ(ReadFile(workspace.HostPath("UP" + n)), ReadFile(workspace.PcPath("up" + n))) << "UP" << n;
        EXPECT_EQ(ReadFile(workspace.PcPath("down" + n)), ReadFile(workspace.HostPath("DN" + n))) << "DN" << n;
    }
    std::vector<std::string> records = JournalRecords(result.journal);
    ASSERT_EQ(records.size(), 2 * std::size(sizes)) << result.journal;
    std::set<int> lines;
    for (const std::string& record : records) {
        EXPECT_TRUE(Holds(record, " -OK- ")) << record;
        lines.insert(LineOf(record));
    }
    EXPECT_EQ(lines, (std::set<int>{1, 2, 3})) << result.journal;
    for (int code : result.hostsimExits) EXPECT_EQ(code, 0) << LinesDiagnosis(result);
}

// A converter that holds XOFF past the send bound takes its line out under
// ONERROR=CONTINUE: its job fails with the reason, the jobs after it go to the
// other lines, and the run ends with the error code.
TEST(Lines, AConverterThatHangsTakesOnlyItsLineOut) {
    Workspace workspace;
    std::string batch;
    for (int i = 0; i < 6; ++i) {
        WriteFile(workspace.PcPath("f" + std::to_string(i)), RandomBytes(9000, 700 + static_cast<uint32_t>(i)));
        batch += Put("f" + std::to_string(i), "F" + std::to_string(i));
    }
    LinesSession session;
    session.hostsimArgs = [](int line) {
        return line == 1 ? std::vector<std::string>{"--xoff-at", "1"} : std::vector<std::string>{};
    };
    session.tavroArgs = {"/ONERROR=CONTINUE", "/TIMEOUT=3"};
    session.batch = batch;
    LinesResult result = RunLinesSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << LinesDiagnosis(result);
    std::vector<std::string> records = JournalRecords(result.journal);
    int failed = 0, onTheHungLine = 0;
    for (const std::string& record : records) {
        if (LineOf(record) == 2) ++onTheHungLine;
        if (!Holds(record, " FAIL ")) continue;
        ++failed;
        EXPECT_EQ(LineOf(record), 2) << record;
        EXPECT_TRUE(Holds(record, "\n>  Timeout limit reached while waiting for frame.")) << record;
    }
    EXPECT_EQ(failed, 1) << result.journal;
    EXPECT_EQ(onTheHungLine, 1) << "the line took another job after its link failed\n" << result.journal;
    EXPECT_EQ(records.size(), 6u) << result.journal;
    int arrived = 0;
    for (int i = 0; i < 6; ++i)
        if (FileExists(workspace.HostPath("F" + std::to_string(i)))) ++arrived;
    EXPECT_EQ(arrived, 5) << LinesDiagnosis(result);
    EXPECT_TRUE(Holds(result.tavroStderr, "line 2 (")) << result.tavroStderr;
    EXPECT_TRUE(Holds(result.tavroStderr, "out of the run: Timeout limit reached while waiting for frame."))
        << result.tavroStderr;
}

// Under ONERROR=STOP no line takes a new job after a failure: the others finish the
// job they have, and RERUN= gets the failed job and those that never ran.
TEST(Lines, UnderOnerrorStopAFailureEndsTheDealing) {
    Workspace workspace;
    std::string batch;
    for (int i = 0; i < 9; ++i) {
        WriteFile(workspace.PcPath("h" + std::to_string(i)), RandomBytes(6000, 720 + static_cast<uint32_t>(i)));
        batch += Put("h" + std::to_string(i), "H" + std::to_string(i));
    }
    LinesSession session;
    session.hostsimArgs = [](int line) {
        return line == 1 ? std::vector<std::string>{"--xoff-at", "1"} : std::vector<std::string>{"--cps", "3840"};
    };
    session.tavroArgs = {"/TIMEOUT=2", "/RERUN=rerun.lst"};
    session.batch = batch;
    LinesResult result = RunLinesSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << LinesDiagnosis(result);
    EXPECT_TRUE(Holds(result.tavroStderr, "ERROR - EXIT CODE 1\nTimeout limit reached while waiting for frame.\n"))
        << result.tavroStderr;
    std::vector<std::string> records = JournalRecords(result.journal);
    int failed = 0;
    for (const std::string& record : records)
        if (Holds(record, " FAIL ")) ++failed;
    EXPECT_EQ(failed, 1) << result.journal;
    ASSERT_LT(records.size(), 9u) << "every job ran after the failure\n" << result.journal;
    std::string rerun = ReadFile((workspace.root / "rerun.lst").string());
    size_t rerunLines = static_cast<size_t>(std::count(rerun.begin(), rerun.end(), '\n'));
    EXPECT_EQ(rerunLines, 9 - records.size() + 1) << rerun << result.journal;
}

// Fewer lines that open than LINES= is no error: the run says which did not and why,
// and does the work on the others.
TEST(Lines, ALineThatDoesNotOpenIsSaidAndTheOthersDoTheWork) {
    Workspace workspace;
    std::string batch;
    for (int i = 0; i < 4; ++i) {
        WriteFile(workspace.PcPath("g" + std::to_string(i)), TextLines(50, 800 + static_cast<uint32_t>(i)));
        batch += Put("g" + std::to_string(i), "G" + std::to_string(i));
    }
    LinesSession session;
    session.lines = 2;
    session.deviceList = [](const std::vector<std::string>& devices) {
        return devices[0] + ",/dev/tavro-no-such-line," + devices[1];
    };
    session.tavroArgs = {"/LINES=3"};
    session.batch = batch;
    LinesResult result = RunLinesSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << LinesDiagnosis(result);
    EXPECT_TRUE(Holds(result.tavroStderr,
                      "line 2 (/dev/tavro-no-such-line) did not open: No port found at specified address."))
        << result.tavroStderr;
    std::vector<std::string> records = JournalRecords(result.journal);
    ASSERT_EQ(records.size(), 4u) << result.journal;
    for (const std::string& record : records) {
        EXPECT_TRUE(Holds(record, " -OK- ")) << record;
        EXPECT_NE(LineOf(record), 2) << record;
    }
}

// No line at all that opens ends the run as a run on one line ends.
TEST(Lines, NoLineThatOpensEndsTheRunAsOnOneLine) {
    Workspace workspace;
    WriteFile(workspace.PcPath("g"), "text\r\n");
    LinesSession session;
    session.lines = 0;
    session.deviceList = [](const std::vector<std::string>&) { return "/dev/tavro-none-1,/dev/tavro-none-2"; };
    session.tavroArgs = {"/LINES=2"};
    session.batch = Put("g", "G");
    LinesResult result = RunLinesSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << LinesDiagnosis(result);
    EXPECT_TRUE(Holds(result.tavroStderr, "ERROR - EXIT CODE 1\nNo port found at specified address.\n"))
        << result.tavroStderr;
    EXPECT_TRUE(Holds(result.tavroStderr, "line 1 (/dev/tavro-none-1) did not open: No port found at specified address."))
        << result.tavroStderr;
    EXPECT_TRUE(result.journal.empty()) << result.journal;
}

// A download into a PC file and the upload of that file, later in the batch, never
// run at once: the upload sends what the download brought.
TEST(Lines, TwoJobsOnOnePcFileKeepTheirOrder) {
    Workspace workspace;
    const std::string fresh = RandomBytes(20000, 901);
    WriteFile(workspace.HostPath("SOURCE"), fresh);
    WriteFile(workspace.PcPath("same"), RandomBytes(3000, 902));
    WriteFile(workspace.PcPath("other1"), RandomBytes(4000, 903));
    WriteFile(workspace.PcPath("other2"), RandomBytes(4000, 904));
    LinesSession session;
    session.batch = Get("same", "SOURCE") + Put("same", "COPY") + Put("other1", "O1") + Put("other2", "O2");
    LinesResult result = RunLinesSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << LinesDiagnosis(result);
    EXPECT_EQ(ReadFile(workspace.HostPath("COPY")), fresh) << "the upload ran before the download had ended";
    std::vector<std::string> records = JournalRecords(result.journal);
    auto at = [&](const char* summary) {
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].rfind(summary, 0) == 0 && Holds(records[i], " pc/same  (line")) return i;
        return records.size();
    };
    ASSERT_LT(at("rec -OK-"), records.size()) << result.journal;
    EXPECT_LT(at("rec -OK-"), at("SEN -OK-")) << result.journal;
}

// An ending signal (as ESC) ends every line, each with its CANCEL, and every job
// that began gets its FAIL record.
TEST(Lines, ASignalEndsEveryLineWithItsCancel) {
    Workspace workspace;
    std::string batch;
    for (int i = 0; i < 5; ++i) {
        WriteFile(workspace.PcPath("s" + std::to_string(i)), RandomBytes(40000, 950 + static_cast<uint32_t>(i)));
        batch += Put("s" + std::to_string(i), "S" + std::to_string(i));
    }
    LinesSession session;
    session.hostsimArgs = [](int) { return std::vector<std::string>{"--cps", "3840"}; };
    session.batch = batch;
    session.duringRun = [](pid_t tavro, const std::vector<std::string>& logs) {
        for (const std::string& log : logs)
            if (!Holds(log, "\"result\":\"accepted\"")) return false;
        kill(tavro, SIGTERM);
        return true;
    };
    LinesResult result = RunLinesSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << LinesDiagnosis(result);
    for (size_t line = 0; line < result.hostsimLogs.size(); ++line)
        EXPECT_EQ(CountLogEvents(result.hostsimLogs[line], {"\"key\":\"CANCEL\""}), 1) << "line " << line + 1;
    std::vector<std::string> records = JournalRecords(result.journal);
    ASSERT_EQ(records.size(), 3u) << result.journal;
    for (const std::string& record : records)
        EXPECT_TRUE(Holds(record, " FAIL ") && Holds(record, "\n>  Transfer ABORTED by user.\n")) << record;
    EXPECT_TRUE(Holds(result.tavroStderr, "Transfer ABORTED by user.")) << result.tavroStderr;
}

// Every line held by XOFF when the signal comes: each line's CANCEL and postamble
// wait within the closing bound, and a second signal drops what is left on all of
// them at once.
TEST(Lines, ASecondSignalCutsEveryLinesClosingSends) {
    Workspace workspace;
    std::string batch;
    for (int i = 0; i < 3; ++i) {
        WriteFile(workspace.PcPath("x" + std::to_string(i)), RandomBytes(20000, 970 + static_cast<uint32_t>(i)));
        batch += Put("x" + std::to_string(i), "X" + std::to_string(i));
    }
    LinesSession session;
    session.hostsimArgs = [](int) { return std::vector<std::string>{"--xoff-at", "1"}; };
    session.tavroArgs = {"/TIMEOUT=30,2", "/POSTAMBLE=" + std::string(78, 'P')};
    session.batch = batch;
    using Clock = std::chrono::steady_clock;
    auto first = std::make_shared<Clock::time_point>();
    session.duringRun = [first](pid_t tavro, const std::vector<std::string>& logs) {
        if (*first == Clock::time_point{}) {
            for (const std::string& log : logs)
                if (!Holds(log, "\"xoff-at\"")) return false;
            poll(nullptr, 0, 300);   // every line is in its send, held
            kill(tavro, SIGTERM);
            *first = Clock::now();
            return false;
        }
        if (Clock::now() - *first < std::chrono::milliseconds(1000)) return false;
        kill(tavro, SIGTERM);
        return true;
    };
    LinesResult result = RunLinesSession(workspace, session);
    double seconds = std::chrono::duration<double>(Clock::now() - *first).count();
    EXPECT_EQ(result.tavroExit, 1) << LinesDiagnosis(result);
    EXPECT_LT(seconds, 4.0) << "the closing sends outlasted the second signal\n" << LinesDiagnosis(result);
    std::vector<std::string> records = JournalRecords(result.journal);
    EXPECT_EQ(records.size(), 3u) << result.journal;
    for (const std::string& record : records)
        EXPECT_TRUE(Holds(record, "\n>  Transfer ABORTED by user.\n")) << record;
}

// Eight lines that end their jobs together append to one journal: every record is
// whole, its lines together, however long its name.
TEST(Lines, JournalRecordsStayWholeUnderEightLinesAtOnce) {
    Workspace workspace;
    std::string batch;
    const std::string longName(180, 'n');
    for (int i = 0; i < 16; ++i) {
        std::string name = longName + std::to_string(i);
        WriteFile(workspace.PcPath(name), RandomBytes(500, 990 + static_cast<uint32_t>(i)));
        batch += Put(name, "J" + std::to_string(i));
    }
    LinesSession session;
    session.lines = 8;
    session.batch = batch;
    LinesResult result = RunLinesSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << LinesDiagnosis(result);
    std::vector<std::string> records = JournalRecords(result.journal);
    ASSERT_EQ(records.size(), 16u) << result.journal;
    static const std::regex whole(R"(SEN -OK-  [0-9/]{8} [0-9:]{8} +\d+:\d\d +500 pc/n{180}\d+  \(line [1-8]\)\n    .{73}\n)");
    for (const std::string& record : records) EXPECT_TRUE(std::regex_match(record, whole)) << record;
}

}  // namespace
