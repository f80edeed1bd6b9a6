// The real tavro against tavro-hostsim over pseudo-terminals: files byte-exact on
// both sides, in every mode, terminal type and setting that shapes the line traffic.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// Runs tavro against the host simulator through whole file transfers and judges them by the exit
// codes, the bytes that arrive, and the simulator's log, the trace or the journal. A test fills a
// Session with arguments for both programs and hands it to Transfer, which writes the source file
// into a Workspace, runs the session, compares the copy and returns the result for further checks.
// Tests whose run should fail, or that need several files or altered contents, call RunSession
// themselves, because Transfer expects two zero exit codes and an unchanged file. Either way the
// input files are written before RunSession and the output is read after it.
enum class Way { Up, Down };

// The name labels a failure in the trace; the bytes are what has to arrive.
struct Content {
    const char* name;
    std::string bytes;
};

// Fills that end a frame exactly: "=" and the bytes fill the data part of a frame
// of 1914 characters (1911 data characters with a checksum, 1906 with a CRC).
Content OneFrame(bool crc) { return {"one-frame", std::string(crc ? 1905 : 1910, 'A')}; }

// The contents depend on the host's check because the exact fit does: with a CRC, "=" and 1905
// bytes make 1906 data characters, with a checksum "=" and 1910 bytes make 1911. One byte more
// would spill into a second frame.
std::vector<Content> SmallContents(bool crc) {
    // An empty file still has to complete with exit code 0 and arrive with size 0.
    return {{"empty", ""},
            {"one-byte", "\x7f"},
            OneFrame(crc),
            {"text", TextLines(6000, 3)},
            {"binary", RandomBytes(6000, 4)}};
}

// Everything the simulator received, in hexadecimal.
std::string AllReceived(const std::string& log) {
    // Joins the reads without a separator, so a sequence such as ESC "2" is found as "1b32" even
    // when its two bytes came in separate reads.
    std::string all;
    for (const std::string& read : ReceivedReads(log)) all += read;
    return all;
}

// Upload frames of 9 characters: the sensing frame "aag******".
int SensingFrames(const std::string& log) {
    // The comma closes the number, so the fragment does not also occur in a longer count that
    // starts with 9, such as 957.
    return CountLogEvents(log, {"\"ev\":\"frame\"", "\"dir\":\"up\"", "\"chars\":9,"});
}

// One transfer each way through the session's settings; the file must arrive unchanged.
SessionResult Transfer(Way way, const std::string& bytes, Session session) {
    // The workspace belongs to this one call, so callers can loop over directions and contents
    // with the same two file names.
    Workspace workspace;
    const std::string pcFile = workspace.PcPath("file.dat");
    if (way == Way::Up) {
        WriteFile(pcFile, bytes);
        // The session is a copy, so setting its transfer leaves the caller's object alone;
        // whatever transfer the caller had put there is replaced. PUT and GET take the PC file
        // first and the host name second, so the verb alone gives the direction.
        session.transfer = {"PUT", Workspace::PcArg("file.dat"), "FILE.DAT"};
    } else {
        WriteFile(workspace.HostPath("FILE.DAT"), bytes);
        session.transfer = {"GET", Workspace::PcArg("file.dat"), "FILE.DAT"};
    }
    SessionResult result = RunSession(workspace, session);
    // Reads the side opposite to the one written above: the host's file after an upload, the PC's
    // after a download.
    const std::string arrived = ReadFile(way == Way::Up ? workspace.HostPath("FILE.DAT") : pcFile);
    // These checks are EXPECT rather than ASSERT, so after a failure the remaining ones still run
    // and the caller still gets its result; ASSERT could not be used in a function that returns a
    // value.
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
    // The sizes are compared apart from the contents so that a failure shows two numbers, which
    // tells a lost or added byte from a changed one.
    EXPECT_EQ(arrived.size(), bytes.size());
    // A plain truth check keeps gtest from printing both operands, which may be a megabyte of
    // binary data.
    EXPECT_TRUE(arrived == bytes) << "contents differ";
    return result;
}

struct ModeCase {
    const char* hostCheck;    // --check of the simulator
    const char* errorCheck;   // ERRORCHECK= of tavro
};

// gtest finds this by argument-dependent lookup and uses it to show the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ModeCase& mode, std::ostream* os) { *os << mode.hostCheck << "/" << mode.errorCheck; }

class ModeTest : public testing::TestWithParam<ModeCase> {};

// Five contents in two directions make ten separate runs for each pair of modes.
TEST_P(ModeTest, SmallFilesBothWays) {
    const ModeCase& mode = GetParam();
    // Follows the host's check and not tavro's setting, because under AUTO the setting does not
    // tell which frame size the exact fit needs.
    bool crc = std::string(mode.hostCheck) == "crc";
    for (const Content& content : SmallContents(crc)) {
        for (Way way : {Way::Up, Way::Down}) {
            SCOPED_TRACE(std::string(content.name) + (way == Way::Up ? " up" : " down"));
            Session session;
            session.hostsimArgs = {"--check", mode.hostCheck};
            session.tavroArgs = {std::string("/ERRORCHECK=") + mode.errorCheck};
            SessionResult result = Transfer(way, content.bytes, session);
            if (way == Way::Up) {
                // The sensing frame goes up only when the mode is to be detected.
                int expected = std::string(mode.errorCheck) == "AUTO" ? 1 : 0;
                // The count covers one run, as each Transfer starts its own. It holds for the
                // empty file too: under AUTO even that upload sends one sensing frame.
                EXPECT_EQ(SensingFrames(result.hostsimLog), expected);
            }
        }
    }
}

// Two pairs leave tavro to find out the host's check, and two name it outright; a named mode
// always matches the host's.
INSTANTIATE_TEST_SUITE_P(HostModes, ModeTest,
                         testing::Values(ModeCase{"crc", "AUTO"}, ModeCase{"checksum", "AUTO"},
                                         ModeCase{"crc", "CRC"}, ModeCase{"checksum", "CHECKSUM"}),
                         [](const testing::TestParamInfo<ModeCase>& param) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parts are joined with "_", as in "crc_AUTO"; the "/" of PrintTo
                             // would be refused here.
                             return std::string(param.param.hostCheck) + "_" + param.param.errorCheck;
                         });

TEST(LargeFile, OneMegabyteUp) {
    Session session;
    // 1 << 20 is 1,048,576 bytes, which takes hundreds of frames, so the run gets a time limit of
    // its own.
    session.tavroSeconds = 240;
    Transfer(Way::Up, RandomBytes(1 << 20, 11), session);
}

TEST(LargeFile, OneMegabyteDown) {
    Session session;
    session.tavroSeconds = 240;
    Transfer(Way::Down, RandomBytes(1 << 20, 12), session);
}

TEST(LineRate, NineThousandSixHundredBaud) {
    // A line that takes its time: typing waits for each echo, frames arrive slowly.
    for (Way way : {Way::Up, Way::Down}) {
        SCOPED_TRACE(way == Way::Up ? "up" : "down");
        Session session;
        // 960 characters a second is 9600 baud at ten bits a character: a start bit, eight data
        // bits and a stop bit. The 1200 bytes below keep the test short, though at this rate they
        // still need more than a second.
        session.hostsimArgs = {"--cps", "960"};
        Transfer(way, RandomBytes(1200, 13), session);
    }
}

struct TerminalCase {
    const char* simulator;   // --term
    const char* termType;    // TERMTYPE=
    // Adds --ftterm-query to the simulator's arguments; set for the FTTERM case alone.
    bool ftermQueries;
};

void PrintTo(const TerminalCase& terminal, std::ostream* os) { *os << terminal.simulator; }

class TerminalTest : public testing::TestWithParam<TerminalCase> {};

// The simulator and tavro are told the same terminal type, each in its own spelling, and the file
// has to survive the simulator's noise in both directions.
TEST_P(TerminalTest, BothWays) {
    const TerminalCase& terminal = GetParam();
    for (Way way : {Way::Up, Way::Down}) {
        SCOPED_TRACE(way == Way::Up ? "up" : "down");
        Session session;
        session.hostsimArgs = {"--term", terminal.simulator, "--noise", "0.2"};
        if (terminal.ftermQueries) session.hostsimArgs.push_back("--ftterm-query");
        session.tavroArgs = {std::string("/TERMTYPE=") + terminal.termType};
        Transfer(way, RandomBytes(5000, 21), session);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalTest,
                         testing::Values(TerminalCase{"vt100", "VT100", false},
                                         TerminalCase{"ansi", "ANSI", false},
                                         TerminalCase{"ftterm", "FTTERM", true},
                                         TerminalCase{"tv950", "TV950", false},
                                         TerminalCase{"hydra", "HYDRA", false}),
                         [](const testing::TestParamInfo<TerminalCase>& param) {
                             // The simulator's names are plain letters and digits, so they serve
                             // as test names unchanged.
                             return std::string(param.param.simulator);
                         });

// The two values lie far apart, and 9000 bytes need several frames, so the setting applies over
// more than one frame.
TEST(Settings, PacingAtBothEnds) {
    for (const char* pacing : {"/PACING=5", "/PACING=2000"}) {
        SCOPED_TRACE(pacing);
        Session session;
        session.tavroArgs = {pacing};
        Transfer(Way::Up, TextLines(9000, 31), session);
    }
}

TEST(Settings, SlowEchoKeepsThePacing) {
    Session session;
    session.hostsimArgs = {"--slow-echo", "1"};
    session.tavroArgs = {"/PACING=20"};
    Transfer(Way::Up, RandomBytes(800, 32), session);
}

// 4000 bytes cannot fit in a few frames of 200 characters, so the upload has full frames to
// measure, under either check.
TEST(Settings, SmallestBlockSize) {
    for (const char* check : {"crc", "checksum"}) {
        SCOPED_TRACE(check);
        Session session;
        session.hostsimArgs = {"--check", check};
        session.tavroArgs = {"/BLOCKSIZE=200"};
        SessionResult result = Transfer(Way::Up, RandomBytes(4000, 33), session);
        int largest = LargestUploadFrame(result.hostsimLog);
        // The largest frame must lie between 191 and 201 characters. The lower bound shows that
        // frames really fill the block size; the upper one allows a single character beyond the
        // setting.
        EXPECT_GT(largest, 190);
        EXPECT_LE(largest, 201);
    }
}

// Calls RunSession directly because the arrived file is meant to differ from the source, which
// Transfer would report as a failure.
TEST(Settings, DeleteDropsTheLineEndsOfFixedRecords) {
    Workspace workspace;
    std::string records;
    std::string stripped;
    for (int i = 0; i < 60; ++i) {
        // Each record is 80 bytes of data with CR and LF as bytes 81 and 82. The data is random
        // and may hold those two values itself, so the line ends have to be found by position and
        // not by searching for them.
        std::string data = RandomBytes(80, static_cast<uint32_t>(100 + i));
        records += data + "\r\n";
        stripped += data;
    }
    WriteFile(workspace.HostPath("RECORDS"), records);
    Session session;
    session.tavroArgs = {"/DELETE=81"};
    session.transfer = {"GET", Workspace::PcArg("records"), "RECORDS"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    // 60 records of 82 bytes are 4920 bytes on the host; 4800 must arrive.
    EXPECT_TRUE(ReadFile(workspace.PcPath("records")) == stripped);
}

TEST(Settings, DeleteCountsAfreshForEveryDownload) {
    // The first file ends in a short record without a line end: the second file's
    // records must still lose exactly their own line ends.
    Workspace workspace;
    std::string first, firstStripped, second, secondStripped;
    for (int i = 0; i < 10; ++i) {
        std::string data = TextLines(80, static_cast<uint32_t>(200 + i));
        first += data + "\r\n";
        firstStripped += data;
        second += data + "\r\n";
        secondStripped += data;
    }
    // The first file is 10 * 82 + 40 = 860 bytes. Were the count of 40 carried into the second
    // file, position 81 would fall on byte 41 of its first record, and data would be lost instead
    // of the line end.
    first += std::string(40, 'T');
    firstStripped += std::string(40, 'T');
    WriteFile(workspace.HostPath("FIRST"), first);
    WriteFile(workspace.HostPath("SECOND"), second);
    // Both downloads stand in one list and so run in one tavro process; two separate runs could
    // not show a count left over from the first.
    WriteFile(workspace.PcPath("jobs.lst"), "GET " + Workspace::PcArg("first") + " FIRST\nGET " +
                                                Workspace::PcArg("second") + " SECOND\n");
    Session session;
    session.tavroArgs = {"/DELETE=81"};
    session.transfer = {"@" + Workspace::PcArg("jobs.lst")};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(workspace.PcPath("first")) == firstStripped);
    EXPECT_TRUE(ReadFile(workspace.PcPath("second")) == secondStripped);
}

TEST(Settings, XclockWaitsForTheHostClock) {
    for (Way way : {Way::Up, Way::Down}) {
        SCOPED_TRACE(way == Way::Up ? "up" : "down");
        Session session;
        session.hostsimArgs = {"--xclock", "25,80,X"};
        // Both programs get the same value, so what tavro waits for is what the simulator was told
        // to use.
        session.tavroArgs = {"/XCLOCK=25,80,X"};
        Transfer(way, RandomBytes(5000, 41), session);
    }
}

TEST(Settings, HomeCursorPromptsGetFourRightPresses) {
    Session session;
    session.hostsimArgs = {"--home-cursor"};
    SessionResult result = Transfer(Way::Up, RandomBytes(5000, 51), session);
    // The keys are logged as names with blanks between them, so four presses in a row, with no
    // other key among them, appear as this text.
    EXPECT_NE(LoggedKeys(result.hostsimLog).find("RIGHT RIGHT RIGHT RIGHT"), std::string::npos);
}

// A hand-edited site file: only SITE.PRM in the folder, named "site" on the command
// line, and blanks after its device path.
TEST(Settings, UpperCaseParameterFileAndADevicePathWithTrailingBlanks) {
    Session session;
    session.parameterFileName = "SITE.PRM";
    session.parameterArgument = "site";
    // The blanks of deviceLineTail belong to the device line of the parameter file, so the device
    // has to be given there.
    session.deviceInParameterFile = true;
    session.deviceLineTail = "   ";
    // The transfer itself is the check: if "site" did not lead to SITE.PRM, or the blanks stayed
    // part of the device path, tavro would not reach the simulator and the file would not arrive.
    Transfer(Way::Up, TextLines(300, 61), session);
}

// The file arrives and the simulator ends with 0 in all three cases; only tavro's verdict changes.
// A completion text that never appears gives exit code 1, or the second value of RETURNCODES= when
// that is set, here 20.
TEST(Settings, CompletionStrings) {
    const struct {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"/COMPLETE=transfer complete"}, 0},
        {{"/COMPLETE=NOSUCHTEXT"}, 1},
        {{"/COMPLETE=NOSUCHTEXT", "/RETURNCODES=10,20"}, 20},
    };
    for (const auto& c : cases) {
        // The last argument differs in each case, so it is enough to name the case.
        SCOPED_TRACE(c.args.back());
        Workspace workspace;
        WriteFile(workspace.PcPath("a"), "abc");
        Session session;
        session.tavroArgs = c.args;
        session.transfer = {"PUT", Workspace::PcArg("a"), "A"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, c.exit) << Diagnosis(result);
        EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
        EXPECT_EQ(ReadFile(workspace.HostPath("A")), "abc");
    }
}

TEST(Faults, DamagedUploadFramesAreTypedAgain) {
    Session session;
    session.hostsimArgs = {"--damage-up", "0.0002", "--seed", "5"};
    SessionResult result = Transfer(Way::Up, RandomBytes(30000, 61), session);
    // Proves that damage really struck: without a rejected frame the file would arrive intact and
    // the test would show nothing about typing again.
    EXPECT_GT(CountLogEvents(result.hostsimLog, {"\"result\":\"rejected\""}), 0);
}

// A line that spoils most frames of 1914 characters: ADAPTIVE=Y halves the frames it
// rejects and grows them again after a run of accepted ones, and the trace tells each
// change.
TEST(Faults, AdaptiveFramesFollowTheDamage) {
    Session session;
    // Taken per character, a rate of 0.001 leaves a frame of 1914 characters whole about 15 times
    // in 100, but one of 957 about 38 times in 100, so halving pays off.
    session.hostsimArgs = {"--damage-up", "0.001", "--seed", "9"};
    session.tavroArgs = {"/ADAPTIVE=Y"};
    session.trace = true;
    SessionResult result = Transfer(Way::Up, RandomBytes(30000, 64), session);
    // 957 is half of 1914, and file position 1 means that the very first data frame was rejected.
    // This hangs on the seed: another seed or rate may spoil a later frame first and change the
    // text.
    EXPECT_NE(result.trace.find("Frame size 957 from file position 1, after a rejected frame (ADAPTIVE=)"),
              std::string::npos);
    // The text starts at the comma so that it matches whatever size and position the growth
    // happens to have.
    EXPECT_NE(result.trace.find(", after a run of accepted frames (ADAPTIVE=)"), std::string::npos);
}

TEST(Faults, DamagedDownloadFramesAreAskedForAgain) {
    Session session;
    session.hostsimArgs = {"--damage-down", "0.0002", "--seed", "6"};
    // The texts searched for below are in the trace, so it has to be switched on.
    session.trace = true;
    SessionResult result = Transfer(Way::Down, RandomBytes(30000, 62), session);
    EXPECT_NE(result.trace.find("BAD FRAME"), std::string::npos);
    EXPECT_NE(result.trace.find("GOOD FRAME"), std::string::npos);
    EXPECT_NE(result.trace.find("Found Completion Message 'INW0001I'"), std::string::npos);
    // The trace shows tavro's view of the damage; this shows that its request for a new display
    // reached the host.
    EXPECT_GT(CountLogEvents(result.hostsimLog, {"\"key\":\"REDISPLAY\""}), 0);
}

TEST(Faults, BellsAndLostScreensAreRecoveredFrom) {
    for (Way way : {Way::Up, Way::Down}) {
        SCOPED_TRACE(way == Way::Up ? "up" : "down");
        Session session;
        session.hostsimArgs = {"--bells", "0.05", "--silence", "0.05", "--seed", "8"};
        // The second value is 10 here, against 1 in the tests where tavro is to give up, which
        // leaves it room to recover from the silences.
        session.tavroArgs = {"/TIMEOUT=5,10"};
        Transfer(way, RandomBytes(12000, 63), session);
    }
}

TEST(Faults, SilentHostTimesOutAndCancels) {
    Workspace workspace;
    WriteFile(workspace.PcPath("a"), RandomBytes(20000, 71));
    Session session;
    session.hostsimArgs = {"--stop-after", "3"};
    // With frames of at most about 500 characters, 20000 bytes need some 40 of them, so the host
    // stops well inside the transfer. RETURNCODES= moves the failure code from 1 to 7, which sets
    // this ending apart from a default one.
    session.tavroArgs = {"/TIMEOUT=5,1", "/RETURNCODES=3,7", "/BLOCKSIZE=500"};
    session.transfer = {"PUT", Workspace::PcArg("a"), "A"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 7) << Diagnosis(result);
    EXPECT_EQ(result.hostsimExit, 1) << Diagnosis(result);   // the transfer never closed
    EXPECT_NE(result.tavroStderr.find("Timeout limit reached while waiting for frame."), std::string::npos)
        << result.tavroStderr;
    // CANCEL= (ESC "2") is the last thing sent.
    EXPECT_TRUE(AllReceived(result.hostsimLog).ends_with("1b32"));
    // An upload cut short must leave no partial file under the host name.
    EXPECT_FALSE(FileExists(workspace.HostPath("A")));
}

struct HostileCase {
    const char* name;
    const char* transfer;                 // PUT or GET
    std::vector<std::string> hostsimArgs;
    std::vector<std::string> tavroArgs;   // beyond /RETURNCODES=3,7
    const char* message;
    // An empty reason passes the check on any output, because find("") returns position 0.
    const char* reason;                   // on stderr too, or ""
    bool cancelArrives;                   // false: the stopped line keeps it back
    const char* countedEvent;             // in the simulator's log
    // An exact count, not a minimum: one retry too many fails the case as well.
    int events;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileLine : public testing::TestWithParam<HostileCase> {};

// A line that stops output, never goes quiet, damages one frame every time, or
// a host that rejects everything: each run ends within its bound, with the
// message, the exit code of RETURNCODES= and CANCEL where it can reach the host.
TEST_P(HostileLine, EndsTheRunWithItsMessage) {
    const HostileCase& c = GetParam();
    Workspace workspace;
    WriteFile(workspace.PcPath("a"), RandomBytes(20000, 72));
    // Both sides get a file, so a case may go either way. The contents differ by seed.
    WriteFile(workspace.HostPath("A"), RandomBytes(20000, 73));
    Session session;
    session.hostsimArgs = c.hostsimArgs;
    session.tavroArgs = c.tavroArgs;
    session.tavroArgs.push_back("/RETURNCODES=3,7");
    // A download goes to "b", so it does not touch the "a" written above.
    session.transfer = {c.transfer, Workspace::PcArg(std::string(c.transfer) == "PUT" ? "a" : "b"), "A"};
    session.tavroSeconds = 60;   // the longest case ends after about 15 s
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 7) << Diagnosis(result);
    EXPECT_NE(result.tavroStderr.find(c.message), std::string::npos) << result.tavroStderr;
    EXPECT_NE(result.tavroStderr.find(c.reason), std::string::npos) << result.tavroStderr;
    // Compared with the expected value rather than just required, so the case with the stopped
    // line fails if CANCEL does get through.
    EXPECT_EQ(AllReceived(result.hostsimLog).ends_with("1b32"), c.cancelArrives) << Diagnosis(result);
    EXPECT_EQ(CountLogEvents(result.hostsimLog, {c.countedEvent}), c.events);
    // The simulator ends too: the host saw its transfer canceled, or abandoned.
    EXPECT_NE(result.hostsimExit, -1) << Diagnosis(result);
}

// Rejecting every frame gives 1 + 1 + 3 = 5 events: the sensing frame, the first sending of the
// data frame and its three retries under MAXRETRIES=3. The damaged download gives 3, because its
// first painting is not counted as repainted. Changing MAXRETRIES= means changing these counts.
INSTANTIATE_TEST_SUITE_P(
    Faults, HostileLine,
    testing::Values(
        HostileCase{"lone_XOFF", "PUT", {"--xoff-at", "2"}, {"/TIMEOUT=5,1"},
                    "Timeout limit reached while waiting for frame.", "output stopped by flow control", false,
                    "\"kind\":\"xoff-at\"", 1},
        HostileCase{"status_clock_over_a_stopped_host", "GET", {"--status-tick", "0.5", "--stop-after", "2"},
                    {"/TIMEOUT=5,1"}, "Timeout limit reached while waiting for frame.", "", true,
                    "\"kind\":\"stop-after\"", 1},
        HostileCase{"host_rejecting_every_frame", "PUT", {"--reject-up"}, {"/MAXRETRIES=3"},
                    "Too many retries of one frame.", "", true, "\"result\":\"rejected\"", 1 + 1 + 3},
        HostileCase{"frame_damaged_the_same_way_every_time", "GET", {"--bad-frame", "1"}, {"/MAXRETRIES=3"},
                    "Too many retries of one frame.", "", true, "\"result\":\"repainted\"", 3}),
    [](const testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

TEST(Faults, NoCancelBeforeTheFirstScreen) {
    Workspace workspace;
    WriteFile(workspace.PcPath("a"), "abc");
    Session session;
    session.hostsimArgs = {"--put-command", "OTHER PROGRAM"};   // the command is refused
    session.tavroArgs = {"/TIMEOUT=5,1"};
    session.transfer = {"PUT", Workspace::PcArg("a"), "A"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
    std::vector<std::string> reads = ReceivedReads(result.hostsimLog);
    // Has to be ASSERT: calling back() on an empty vector is undefined.
    ASSERT_FALSE(reads.empty());
    const std::string& last = reads.back();   // the command and its ENTER, then nothing
    // The log is hexadecimal, two characters to a byte, so the last two are the final byte, 0d for
    // ENTER. Had CANCEL followed, the read would end in 1b32.
    EXPECT_EQ(last.substr(last.size() - 2), "0d") << last;
}

TEST(Faults, PcFileErrorsEndTheRunWithTheSystemReason) {
    const struct {
        const char* direction;
        const char* message;
        const char* reason;
    } cases[] = {
        {"GET", "Error writing to receive-file.", "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        Workspace workspace;
        WriteFile(workspace.HostPath("BIG"), RandomBytes(20000, 75));
        // /dev/full can be opened, but every write to it fails with ENOSPC. The error therefore
        // comes in the middle of the transfer and not at the opening of the file, and its system
        // text is the reason expected above.
        std::filesystem::create_symlink("/dev/full", workspace.PcPath("full"));
        std::filesystem::create_directory(workspace.PcPath("dir"));
        Session session;
        const bool download = std::string(c.direction) == "GET";
        session.transfer = {c.direction, Workspace::PcArg(download ? "full" : "dir"), "BIG"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
        EXPECT_NE(result.tavroStderr.find(c.message), std::string::npos) << result.tavroStderr;
        EXPECT_NE(result.tavroStderr.find(c.reason), std::string::npos) << result.tavroStderr;
        // The transfer was under way: the host got CANCEL last.
        EXPECT_TRUE(AllReceived(result.hostsimLog).ends_with("1b32"));
    }
}

TEST(Batch, HostErrorInTheMiddle) {
    Workspace workspace;
    const std::string first = TextLines(3000, 81);
    const std::string third = RandomBytes(3000, 82);
    WriteFile(workspace.PcPath("first"), first);
    WriteFile(workspace.PcPath("third"), third);
    const std::string batch = workspace.PcPath("jobs.lst");
    // The host has no file MISSING, so the second job fails; the third must still run.
    WriteFile(batch, "PUT " + Workspace::PcArg("first") + " FIRST\n" + "GET " + Workspace::PcArg("second") +
                         " MISSING\n" + "PUT " + Workspace::PcArg("third") + " THIRD\n");
    Session session;
    session.journal = true;
    session.transfer = {"@" + Workspace::PcArg("jobs.lst")};
    SessionResult result = RunSession(workspace, session);
    // One failed job is enough to make the whole run end with 1, although the other two succeed.
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(workspace.HostPath("FIRST")) == first);
    EXPECT_TRUE(ReadFile(workspace.HostPath("THIRD")) == third);
    std::istringstream lines(result.journal);
    std::vector<std::string> summaries;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 looks at the start of the line only. The first eight characters
        // hold the direction and the outcome, as in "SEN -OK-"; a record's error and screen lines
        // start otherwise and are passed over.
        if (line.rfind("SEN ", 0) == 0 || line.rfind("rec ", 0) == 0) summaries.push_back(line.substr(0, 8));
    }
    // The order matters as well as the outcomes: records must stand in the order of the jobs.
    EXPECT_EQ(summaries, (std::vector<std::string>{"SEN -OK-", "rec FAIL", "SEN -OK-"})) << result.journal;
}

TEST(Batch, DownloadsAndUploadsShareTheLine) {
    // Several transfers over one connection: the decoder and the home-cursor flag
    // start afresh for each, and the RIGHT presses never precede a host command.
    Workspace workspace;
    std::vector<std::string> contents;
    std::string batch;
    for (int i = 0; i < 4; ++i) {
        // The sizes are 2500, 3000, 3500 and 4000 bytes, all beyond one frame, so state left over
        // from one job has several frames in which to harm the next.
        contents.push_back(RandomBytes(2500 + 500 * i, static_cast<uint32_t>(90 + i)));
        std::string name = "F" + std::to_string(i);
        // Even numbers go up and odd ones down, so the direction changes at every job. The loop
        // that checks the files picks the side to read by the same rule, and the two must stay in
        // step.
        if (i % 2 == 0) {
            WriteFile(workspace.PcPath(name), contents.back());
            batch += "PUT " + Workspace::PcArg(name) + " " + name + "\n";
        } else {
            WriteFile(workspace.HostPath(name), contents.back());
            batch += "GET " + Workspace::PcArg(name) + " " + name + "\n";
        }
    }
    WriteFile(workspace.PcPath("jobs.lst"), batch);
    Session session;
    session.hostsimArgs = {"--home-cursor"};
    session.transfer = {"@" + Workspace::PcArg("jobs.lst")};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
    for (int i = 0; i < 4; ++i) {
        std::string name = "F" + std::to_string(i);
        std::string arrived = ReadFile(i % 2 == 0 ? workspace.HostPath(name) : workspace.PcPath(name));
        EXPECT_TRUE(arrived == contents[i]) << name;
    }
    // A RIGHT directly before COMMAND would mean that the home-cursor flag outlived its transfer
    // and moved the cursor ahead of the next host command.
    EXPECT_EQ(LoggedKeys(result.hostsimLog).find("RIGHT COMMAND"), std::string::npos) << LoggedKeys(result.hostsimLog);
    EXPECT_EQ(SensingFrames(result.hostsimLog), 1);   // the first upload settles the mode for the run
}

}  // namespace
