// What the real tavro writes about a run, against tavro-hostsim: names with
// control characters shown escaped, a journal that cannot be opened said on
// stderr, a trace that stops at its limit while the journal stays whole, and
// without a terminal the progress and summary lines of each transfer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t Occurrences(const std::string& text, const std::string& fragment) {
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

// A download into a name with a line feed and an ESC: the file has its real
// name; the journal record keeps its two lines, and stderr holds no ESC.
TEST(Output, ControlCharactersInANameAreShownEscaped) {
    Workspace workspace;
    const std::string name = "new\nrec -OK-\x1b[2J.txt";
    const std::string bytes = TextLines(3000, 8);
    WriteFile(workspace.HostPath("NAME"), bytes);
    Session session;
    session.transfer = {"GET", Workspace::PcArg(name), "NAME"};
    session.journal = true;
    session.trace = true;
    SessionResult result = RunSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << result.tavroStderr;
    EXPECT_EQ(ReadFile(workspace.PcPath(name)), bytes) << "the file on disk lost its real name";
    std::vector<std::string> journal = Lines(result.journal);
    ASSERT_EQ(journal.size(), 2u) << result.journal;
    EXPECT_NE(journal[0].find(" pc/new^Jrec -OK-^[[2J.txt"), std::string::npos) << journal[0];
    EXPECT_EQ(result.tavroStderr.find('\x1b'), std::string::npos) << result.tavroStderr;
    EXPECT_EQ(result.trace.find("\n>  pc/new\n"), std::string::npos);
}

// The run goes on without a journal, and stderr says why, once for the batch.
TEST(Output, AJournalThatCannotBeOpenedIsSaidOnce) {
    Workspace workspace;
    WriteFile(workspace.PcPath("a.txt"), TextLines(500, 1));
    WriteFile(workspace.PcPath("b.txt"), TextLines(500, 2));
    WriteFile((workspace.root / "jobs.lst").string(), "PUT pc/a.txt A\r\nPUT pc/b.txt B\r\n");
    Session session;
    session.transfer = {"@jobs.lst"};
    session.tavroArgs = {"/LOGFILE=/nonexistent/dir/j.log"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr,
                          "tavro: /nonexistent/dir/j.log: journal not written: No such file or directory\n"),
              1u)
        << result.tavroStderr;
    EXPECT_EQ(ReadFile(workspace.HostPath("B")), TextLines(500, 2));
}

// Noise before every piece the host paints makes the trace grow many times
// faster than the line: the trace stops at TRACELIMIT= with its note, the
// journal keeps its record and the file arrives whole.
TEST(Output, AFloodStopsTheTraceAtItsLimitButNotTheJournal) {
    Workspace workspace;
    const std::string bytes = RandomBytes(200'000, 5);
    WriteFile(workspace.HostPath("BIG"), bytes);
    Session session;
    session.hostsimArgs = {"--noise", "1"};
    session.tavroArgs = {"/TRACELIMIT=1"};
    session.transfer = {"GET", Workspace::PcArg("big.bin"), "BIG"};
    session.journal = true;
    session.trace = true;
    SessionResult result = RunSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << result.tavroStderr;
    EXPECT_EQ(ReadFile(workspace.PcPath("big.bin")), bytes);
    EXPECT_LE(result.trace.size(), 1024u * 1024u);
    size_t note = result.trace.rfind("\n>  trace limit reached");
    ASSERT_NE(note, std::string::npos) << "no limit note";
    EXPECT_EQ(result.trace.find('\n', note + 1), result.trace.find("\n\n*****  CLOSE: ", note))
        << "something after the limit note but the close line";
    EXPECT_NE(result.tavroStderr.find("trace limit reached"), std::string::npos) << result.tavroStderr;
    EXPECT_EQ(result.journal.rfind("rec -OK-", 0), 0u) << result.journal;
}

// The line's pace keeps the upload going for seconds: stderr follows it a tenth
// at a time, in order, ends it with its summary and the final box, each once.
TEST(Output, WithoutATerminalATransferIsFollowedOnStderr) {
    Workspace workspace;
    WriteFile(workspace.PcPath("up.bin"), RandomBytes(30'000, 11));
    Session session;
    session.hostsimArgs = {"--cps", "20000"};
    session.transfer = {"PUT", Workspace::PcArg("up.bin"), "UP"};
    SessionResult result = RunSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << result.tavroStderr;
    std::vector<std::string> lines = Lines(result.tavroStderr);
    std::vector<int> percents;
    size_t summary = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("PUT pc/up.bin: ", 0) != 0) continue;
        if (line.find("; host: ") != std::string::npos) {
            EXPECT_EQ(summary, 0u) << "a second summary: " << line;
            summary = i;
            EXPECT_NE(line.find(": 30000 bytes, "), std::string::npos) << line;
            // The host's message, without the closing frame's type and sequence.
            EXPECT_NE(line.find(" cps; host: INW0001I"), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with(" INW0001I FILE TRANSFER COMPLETE")) << line;
            continue;
        }
        EXPECT_EQ(summary, 0u) << "progress after the summary: " << line;
        size_t of = line.find(" of 30000 bytes (");
        ASSERT_NE(of, std::string::npos) << line;
        percents.push_back(std::stoi(line.substr(of + 17)));
        EXPECT_NE(line.find(" cps, 0 retries"), std::string::npos) << line;
    }
    ASSERT_NE(summary, 0u) << result.tavroStderr;
    EXPECT_GE(percents.size(), 5u) << result.tavroStderr;
    EXPECT_LE(percents.size(), 10u) << result.tavroStderr;
    for (size_t i = 0; i < percents.size(); ++i) EXPECT_GE(percents[i], 10 * static_cast<int>(i + 1)) << i;
    ASSERT_EQ(lines.size(), summary + 3) << result.tavroStderr;
    EXPECT_EQ(lines[summary + 1], "SUCCESS - EXIT CODE 0");
    EXPECT_EQ(lines[summary + 2], "File transfer complete.");
}

// A host error's box gives the host's reason, and each transfer of a batch its
// summary with the host's line, once and without the blanks of the screen row.
TEST(Output, TheHostsReasonAndEachTransfersSummaryReachStderr) {
    const std::string reason = "TRANS13 FILE TRANSFER INCOMPLETE - DATA SET FULL";
    Workspace workspace;
    WriteFile(workspace.PcPath("a.txt"), TextLines(500, 1));
    Session single;
    single.hostsimArgs = {"--closing-text", reason};
    single.transfer = {"PUT", Workspace::PcArg("a.txt"), "A"};
    SessionResult result = RunSession(workspace, single);
    EXPECT_EQ(result.tavroExit, 1) << result.tavroStderr;
    // The host says why: the advice follows it and names the data set.
    EXPECT_EQ(Occurrences(result.tavroStderr, "HOST ERROR - EXIT CODE 1\n"
                                              "The host ran out of room for A: ask for more space.\nC"),
              1u)
        << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, "PUT pc/a.txt: 500 bytes, "), 1u) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, " cps; host: TRANS13 "), 1u) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, " " + reason + "\n"), 2u) << "the box and the summary";

    WriteFile(workspace.PcPath("b.txt"), TextLines(700, 2));
    WriteFile((workspace.root / "jobs.lst").string(), "PUT pc/a.txt A\r\nGET pc/b.copy B\r\n");
    WriteFile(workspace.HostPath("B"), TextLines(700, 2));
    Session batch;
    batch.transfer = {"@jobs.lst"};
    result = RunSession(workspace, batch);
    EXPECT_EQ(result.tavroExit, 0) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, "PUT pc/a.txt: 500 bytes, "), 1u) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, "GET pc/b.copy: 700 bytes, "), 1u) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, " cps; host: INW0001I "), 2u) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, " INW0001I FILE TRANSFER COMPLETE\n"), 2u) << result.tavroStderr;
    EXPECT_EQ(Occurrences(result.tavroStderr, "SUCCESS - EXIT CODE 0\nFile transfers complete.\n"), 1u)
        << result.tavroStderr;
}

}  // namespace

// On a noisy line without a terminal a retry is no line of its own: the progress
// lines count them, and so does the summary.
TEST(Output, RetriesAreCountedInTheProgressLinesNotLinedUp) {
    Workspace workspace;
    WriteFile(workspace.PcPath("noisy.bin"), RandomBytes(30'000, 12));
    Session session;
    session.hostsimArgs = {"--damage-up", "0.0005", "--seed", "5"};
    session.tavroArgs = {"/ERRORCHECK=CRC"};
    session.transfer = {"PUT", Workspace::PcArg("noisy.bin"), "NOISY"};
    SessionResult result = RunSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << result.tavroStderr;
    EXPECT_EQ(ReadFile(workspace.HostPath("NOISY")), ReadFile(workspace.PcPath("noisy.bin")));
    EXPECT_EQ(Occurrences(result.tavroStderr, "Retry #"), 0u) << result.tavroStderr;
    std::vector<std::string> lines = Lines(result.tavroStderr);
    bool counted = false;
    for (const std::string& line : lines)
        if (line.rfind("PUT pc/noisy.bin: ", 0) == 0 && line.find(" cps, 0 retries") == std::string::npos &&
            line.find(" retr") != std::string::npos)
            counted = true;
    EXPECT_TRUE(counted) << result.tavroStderr;
}
