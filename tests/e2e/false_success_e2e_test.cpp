// The real tavro against a converter that plays by the protocol's rules but not
// by the simulator's habits: the test holds the other end of a pseudo-terminal and
// paints exactly the screens of each case.  A stale closing screen is never the
// next job's answer, a completion message before the end of the file is a host
// error, and a negated completion message is no success; in each the user's old
// file stays as it was.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"

using namespace tavro;

namespace {

using Clock = std::chrono::steady_clock;

std::string GoTo(int column, int row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string Screen(const std::string& top, int column, int row) { return "\x1b[H\x1b[2J" + top + GoTo(column, row); }

char Alpha(int value) { return kFrameAlphabet[value & 63]; }

// A checksum-mode download frame's fields after "A" and its sequence character.
std::string ChecksumFrame(const std::string& data) {
    const auto* chars = reinterpret_cast<const uint8_t*>(data.data());
    uint8_t length[2];
    EncodeLength(static_cast<uint16_t>(data.size()), length);
    return std::string(1, static_cast<char>(AlphabetChar(FrameChecksum(chars, data.size())))) +
           static_cast<char>(length[0]) + static_cast<char>(length[1]) + data;
}

// The download frames that carry the bytes, chunk bytes a frame, then the
// end-of-file frame.
std::vector<std::string> DownloadFrames(const std::string& bytes, size_t chunk) {
    std::vector<std::string> frames;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        std::string piece = bytes.substr(at, chunk);
        std::FILE* stream = fmemopen(piece.data(), piece.size(), "rb");
        uint8_t out[kFrameBufferSize];
        uint16_t capacity = 1800;
        EncodeFileData(stream, out, capacity);
        std::fclose(stream);
        frames.push_back(ChecksumFrame(std::string(reinterpret_cast<char*>(out), capacity)));
    }
    frames.push_back(ChecksumFrame("*z"));
    return frames;
}

// One job as the host plays it.
struct HostJob {
    bool upload = false;
    std::vector<std::string> frames;   // download: painted one per acknowledgement
    int closeAfter = -1;               // frames before the host closes; -1: after the end-of-file frame
    std::string closing = "INW0001I FILE TRANSFER COMPLETE";
    bool leaveStaleScreen = false;     // the command gets only a cursor move, the first screen later
};

// The host side of the line: answers every ENTER as the job in hand has it.
struct ScriptedHost {
    std::vector<HostJob> jobs;
    int job = -1;
    int sequence = 0;
    int framesDone = 0;
    bool open = false;   // between the first screen and the closing one
    bool closed = false;
    std::string typed;
    std::string received;               // every byte tavro sent
    std::vector<std::string> commands;  // the host commands, as typed
    std::vector<std::pair<Clock::time_point, std::string>> later;

    const HostJob& Job() const { return jobs[static_cast<size_t>(job)]; }

    std::string Close() {
        open = false;
        closed = true;
        return Screen(std::string("C") + Alpha(++sequence) + " " + Job().closing, 75, 23);
    }

    std::string Prompt() const { return Screen(std::string("Baa") + Alpha(sequence) + "aaa", 4, 0); }

    std::string NextFrame() {
        const HostJob& j = Job();
        if (j.closeAfter == framesDone || framesDone == static_cast<int>(j.frames.size())) return Close();
        return Screen(std::string("A") + Alpha(++sequence) + j.frames[static_cast<size_t>(framesDone)], 75, 23);
    }

    // What the host paints when ENTER comes after the text typed.
    std::string Entered(const std::string& text) {
        if (text.find("IND$FILE") != std::string::npos) {
            commands.push_back(text);
            ++job;
            sequence = 0;
            framesDone = 0;
            open = true;
            closed = false;
            if (!Job().leaveStaleScreen) return Screen("Caaa", 75, 23);
            later.emplace_back(Clock::now() + std::chrono::milliseconds(1500), Screen("Caaa", 75, 23));
            return GoTo(75, 23);
        }
        if (!open) return {};
        const HostJob& j = Job();
        if (sequence == 0) {   // the first screen's acknowledgement
            if (j.closeAfter == 0) return Close();
            if (!j.upload) return NextFrame();
            ++sequence;
            return Prompt();
        }
        if (!j.upload) {
            ++framesDone;
            return NextFrame();
        }
        if (text.ends_with("*z")) return Close();   // the CRC frame's data: the end of the file
        ++framesDone;
        if (j.closeAfter == framesDone) return Close();
        ++sequence;
        return Prompt();
    }
};

struct PeerRun {
    int exitCode = -1;
    std::string err;
    std::string journal;
};

// Runs tavro in the workspace against the scripted host until it ends.
PeerRun RunAgainst(const Workspace& workspace, ScriptedHost& host, const std::vector<std::string>& transfer,
                   const std::vector<std::string>& settings = {}) {
    WriteFile((workspace.root / "t.prm").string(), "");
    Pty pty;
    std::vector<std::string> args = {"t.prm", "/DEVICE=" + pty.path,
                                     "/PAUSE=0", "/TIMEOUT=5,1", "/RETURNCODES=3,7", "/PACING=2000",
                                     "/ERRORCHECK=CRC", "/LOGFILE=journal.log"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), transfer.begin(), transfer.end());
    PeerRun run;
    pid_t pid = StartTavro(workspace, args);
    if (pid < 0) return run;
    auto start = Clock::now();
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - start < std::chrono::seconds(60)) {
        pollfd ready{pty.master, POLLIN, 0};
        if (poll(&ready, 1, 50) == 1 && (ready.revents & POLLIN)) {
            char chunk[4096];
            ssize_t n = read(pty.master, chunk, sizeof chunk);
            if (n > 0) host.received.append(chunk, static_cast<size_t>(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] != '\r') {
                    host.typed += chunk[i];
                    continue;
                }
                pty.Write(host.Entered(host.typed));
                host.typed.clear();
            }
        }
        for (auto& [when, bytes] : host.later) {
            if (bytes.empty() || Clock::now() < when) continue;
            pty.Write(bytes);
            bytes.clear();
        }
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.exitCode = done != 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile((workspace.root / "tavro.err").string());
    std::string journalPath = (workspace.root / "journal.log").string();
    if (FileExists(journalPath)) run.journal = ReadFile(journalPath);
    return run;
}

constexpr const char* kEndedEarly = "The host ended the transfer before the end of the file.";

// A batch of two GETs: the first ends on sequence "a" (63 frames after its first
// screen), and its closing screen stays on the top row while the host, slow to
// start the second transfer, first moves only the cursor to where a frame ends.
TEST(FalseSuccess, AStaleClosingScreenIsNotTheNextJobsAnswer) {
    Workspace workspace;
    std::string first = RandomBytes(62 * 20, 5);
    std::string second = RandomBytes(300, 6);
    WriteFile(workspace.PcPath("second.txt"), "old second");
    WriteFile((workspace.root / "jobs.lst").string(),
              "GET " + Workspace::PcArg("first.bin") + " 'F1'\nGET " + Workspace::PcArg("second.txt") + " 'F2'\n");
    ScriptedHost host;
    host.jobs = {HostJob{false, DownloadFrames(first, 20)}, HostJob{false, DownloadFrames(second, 100)}};
    host.jobs[1].leaveStaleScreen = true;
    ASSERT_EQ(host.jobs[0].frames.size(), 63u);
    PeerRun run = RunAgainst(workspace, host, {"@jobs.lst"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(ReadFile(workspace.PcPath("first.bin")), first);
    EXPECT_EQ(ReadFile(workspace.PcPath("second.txt")), second) << run.journal;
    size_t ok = 0;
    for (size_t at = run.journal.find("rec -OK-"); at != std::string::npos; at = run.journal.find("rec -OK-", at + 1))
        ++ok;
    EXPECT_EQ(ok, 2u) << run.journal;
}

// Lone CR line ends, as old Macintosh editors write them: each line is a job of
// its own, and no CR of the file is typed as ENTER inside a host command.
TEST(FalseSuccess, ABatchFileOfLoneCrLinesRunsEveryJob) {
    Workspace workspace;
    WriteFile(workspace.PcPath("a.bin"), RandomBytes(3000, 9));
    WriteFile((workspace.root / "jobs.lst").string(), "PUT " + Workspace::PcArg("a.bin") + " 'A.BIN'\rPUT " +
                                                          Workspace::PcArg("a.bin") + " 'B.BIN'\r");
    ScriptedHost host;
    host.jobs = {HostJob{true, {}}, HostJob{true, {}}};
    PeerRun run = RunAgainst(workspace, host, {"@jobs.lst"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(host.commands, (std::vector<std::string>{"IND$FILE PTP 'A.BIN' ", "IND$FILE PTP 'B.BIN' "}));
    EXPECT_NE(run.journal.find("SEN -OK-"), run.journal.rfind("SEN -OK-")) << run.journal;
}

// A host name that would press the converter's keys (ESC [ 31 m, or ESC 2, the
// CANCEL key) is refused before anything of the transfer is typed.
TEST(FalseSuccess, AControlCharacterInAHostNameIsNeverTyped) {
    Workspace workspace;
    WriteFile(workspace.PcPath("a.bin"), RandomBytes(300, 10));
    ScriptedHost host;
    host.jobs = {HostJob{true, {}}};
    PeerRun run = RunAgainst(workspace, host, {"PUT", Workspace::PcArg("a.bin"), "'%n%s\x1b[31mMF.NAME'"});
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find("MF-file holds the control character ESC at position 6: it would be typed as a key."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(host.received, "");
}

struct EarlyCase {
    const char* name;
    bool upload;
    int closeAfter;   // frames the host takes or paints before it closes
};

void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }

class EndedEarly : public testing::TestWithParam<EarlyCase> {};

// The host closes with its completion message before the end-of-file frame: a host
// error, the old file untouched, what arrived kept in .part.
TEST_P(EndedEarly, ACompletionMessageBeforeTheEndOfTheFileIsAHostError) {
    const EarlyCase& c = GetParam();
    Workspace workspace;
    std::string bytes = RandomBytes(20000, 7);
    ScriptedHost host;
    HostJob job{c.upload, c.upload ? std::vector<std::string>{} : DownloadFrames(bytes, 1000), c.closeAfter};
    host.jobs = {job};
    const std::string pcFile = workspace.PcPath("data.bin");
    WriteFile(pcFile, c.upload ? bytes : "the old file");
    PeerRun run = RunAgainst(workspace, host,
                             {c.upload ? "PUT" : "GET", Workspace::PcArg("data.bin"), "'DATA'"});
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find(kEndedEarly), std::string::npos) << run.err;
    EXPECT_NE(run.journal.find(c.upload ? "SEN FAIL" : "rec FAIL"), std::string::npos) << run.journal;
    EXPECT_NE(run.journal.find(kEndedEarly), std::string::npos) << run.journal;
    if (c.upload) return;
    EXPECT_EQ(ReadFile(pcFile), "the old file");
    if (c.closeAfter > 0) {
        EXPECT_EQ(ReadFile(pcFile + ".part"), bytes.substr(0, 1000 * static_cast<size_t>(c.closeAfter)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, EndedEarly,
    testing::Values(EarlyCase{"upload_closed_after_the_first_frame", true, 1},
                    EarlyCase{"upload_closed_at_the_opening_acknowledgement", true, 0},
                    EarlyCase{"download_closed_after_one_frame", false, 1},
                    EarlyCase{"download_closed_before_any_frame", false, 0},
                    EarlyCase{"download_closed_without_its_end_of_file_frame", false, 20}),
    [](const testing::TestParamInfo<EarlyCase>& param) { return std::string(param.param.name); });

struct ClosingCase {
    const char* name;
    std::string closing;
    std::vector<std::string> settings;
    bool success;
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

class ClosingWords : public testing::TestWithParam<ClosingCase> {};

// A whole download whose closing screen holds a completion text: replaced only
// when no negating word takes it back.
TEST_P(ClosingWords, ANegatedCompletionMessageIsNoSuccess) {
    const ClosingCase& c = GetParam();
    Workspace workspace;
    std::string bytes = RandomBytes(3000, 8);
    ScriptedHost host;
    HostJob job{false, DownloadFrames(bytes, 1000)};
    job.closing = c.closing;
    host.jobs = {job};
    const std::string pcFile = workspace.PcPath("data.bin");
    WriteFile(pcFile, "the old file");
    PeerRun run = RunAgainst(workspace, host, {"GET", Workspace::PcArg("data.bin"), "'DATA'"}, c.settings);
    EXPECT_EQ(run.exitCode, c.success ? 3 : 7) << run.err;
    EXPECT_EQ(ReadFile(pcFile), c.success ? bytes : "the old file");
    if (!c.success) {
        EXPECT_EQ(ReadFile(pcFile + ".part"), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ClosingWords,
    testing::Values(ClosingCase{"complete", "INW0001I FILE TRANSFER COMPLETE", {}, true},
                    ClosingCase{"not_complete", "TRANS99 FILE TRANSFER NOT COMPLETE", {}, false},
                    ClosingCase{"abended", "TRANS13 ABENDED, NOT COMPLETE", {}, false},
                    ClosingCase{"error_failure", "ERROR: COMPLETE FAILURE", {}, false},
                    ClosingCase{"un_complete", "TRANSFER UN-COMPLETE", {}, false},
                    ClosingCase{"underscored_failed", "INW0001I_COMPLETE_FAILED", {}, false},
                    ClosingCase{"user_text", "TRANSFER DONE", {"/COMPLETE=DONE"}, true},
                    ClosingCase{"user_text_failed", "TRANSFER DONE - FAILED", {"/COMPLETE=DONE"}, false}),
    [](const testing::TestParamInfo<ClosingCase>& param) { return std::string(param.param.name); });

}  // namespace
