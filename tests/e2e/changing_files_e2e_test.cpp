// Files that change under the program, and odd and very large files: the real
// tavro against a throttled tavro-hostsim, with the change made while the
// transfer runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

int AcceptedUploadFrames(const std::string& log) {
    return CountLogEvents(log, {"\"ev\":\"frame\"", "\"dir\":\"up\"", "\"result\":\"accepted\""});
}

std::string AllReceived(const std::string& log) {
    std::string all;
    for (const std::string& read : ReceivedReads(log)) all += read;
    return all;
}

std::vector<std::string> HostFiles(const Workspace& workspace) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(workspace.host))
        names.push_back(entry.path().filename().string());
    return names;
}

void WriteAt(const std::string& path, const std::string& bytes, off_t offset, int flags) {
    int fd = open(path.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0) << path;
    ssize_t written = flags & O_APPEND ? write(fd, bytes.data(), bytes.size())
                                       : pwrite(fd, bytes.data(), bytes.size(), offset);
    EXPECT_EQ(written, static_cast<ssize_t>(bytes.size()));
    close(fd);
}

struct Change {
    const char* name;
    void (*make)(const std::string& path);
};

// 20,000 bytes at 2000 characters a second: the change lands after two accepted
// frames, with most of the file still to go.
TEST(ChangingFile, AnUploadWhoseFileChangesFailsAndTheHostKeepsNothing) {
    const Change changes[] = {
        {"truncated", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 3000), 0); }},
        {"overwritten in place",
         [](const std::string& path) { WriteAt(path, RandomBytes(10000, 99), 10000, 0); }},
        {"appended to", [](const std::string& path) { WriteAt(path, RandomBytes(10000, 98), 0, O_APPEND); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Workspace workspace;
        const std::string path = workspace.PcPath("moving.bin");
        WriteFile(path, RandomBytes(20000, 31));
        Session session;
        session.hostsimArgs = {"--cps", "2000"};
        session.journal = true;
        session.transfer = {"PUT", Workspace::PcArg("moving.bin"), "MOVING"};
        session.duringRun = [&](const std::string& log) {
            if (AcceptedUploadFrames(log) < 2) return false;
            change.make(path);
            return true;
        };
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
        EXPECT_NE(result.tavroStderr.find("The PC file changed while it was sent."), std::string::npos)
            << result.tavroStderr;
        EXPECT_NE(result.tavroStderr.find("tavro: pc/moving.bin: "), std::string::npos) << "what changed";
        EXPECT_TRUE(HostFiles(workspace).empty()) << "the host kept a file";
        // CANCEL went in place of the end-of-file frame.
        EXPECT_TRUE(AllReceived(result.hostsimLog).ends_with("1b32")) << Diagnosis(result);
        EXPECT_EQ(CountLogEvents(result.hostsimLog, {"\"ev\":\"frame\"", "\"result\":\"eof\""}), 0);
        EXPECT_EQ(result.journal.rfind("SEN FAIL", 0), 0u) << result.journal;
        EXPECT_NE(result.journal.find("\n>  The PC file changed while it was sent.\n"), std::string::npos)
            << result.journal;
    }
}

// One descriptor from start to end: a file renamed away, with a new one under its
// name, goes up whole in the version that was opened.
TEST(ChangingFile, AFileRenamedAwayGoesUpInItsOldVersion) {
    Workspace workspace;
    const std::string path = workspace.PcPath("report.bin");
    const std::string old = RandomBytes(20000, 32);
    WriteFile(path, old);
    Session session;
    session.hostsimArgs = {"--cps", "2000"};
    session.transfer = {"PUT", Workspace::PcArg("report.bin"), "REPORT"};
    session.duringRun = [&](const std::string& log) {
        if (AcceptedUploadFrames(log) < 2) return false;
        std::filesystem::rename(path, path + ".old");
        WriteFile(path, RandomBytes(500, 33));
        return true;
    };
    SessionResult result = RunSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(workspace.HostPath("REPORT")) == old) << "the host did not get the old version whole";
}

// What has no end, or no data, is refused before anything is typed.
TEST(OddSendFile, DirectoriesAndDevicesAreRefusedBeforeTheHostCommand) {
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {
        {"dir", "a directory"},
        {"/dev/zero", "a character device"},
        {"/dev/urandom", "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        std::filesystem::create_directory(workspace.PcPath("dir"));
        Session session;
        session.hostsimArgs = {"--idle", "2"};   // it is never spoken to
        session.tavroSeconds = 20;
        std::string name = c.name[0] == '/' ? std::string(c.name) : Workspace::PcArg(c.name);
        // An argument that begins with "/" is a setting: the device goes through a link.
        if (c.name[0] == '/') {
            std::filesystem::create_symlink(c.name, workspace.PcPath("device"));
            name = Workspace::PcArg("device");
        }
        session.transfer = {"PUT", name, "ODD"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
        EXPECT_NE(result.tavroStderr.find("Can't open PC file for input."), std::string::npos) << result.tavroStderr;
        EXPECT_NE(result.tavroStderr.find(std::string(": ") + c.kind + ", not a file"), std::string::npos)
            << result.tavroStderr;
        EXPECT_EQ(LoggedKeys(result.hostsimLog).find("COMMAND"), std::string::npos) << "the host command was typed";
    }
}

// A FIFO send-file whose writer stalls after its first data: the wait for more is
// polled, so SIGTERM ends the run at once, with CANCEL to the host.
TEST(FifoSendFile, AStalledWriterDoesNotHoldOffASignal) {
    Workspace workspace;
    const std::string fifo = workspace.PcPath("feed");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);   // held open, never closed early
    ASSERT_GE(writer, 0);
    const std::string first = RandomBytes(3000, 41);
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    Session session;
    session.tavroArgs = {"/TIMEOUT=100,10"};
    session.tavroSeconds = 20;   // far below the FIFO's time-out: only the signal can end it in time
    session.signal = SIGTERM;
    // Once the host has its command and the checking is sensed, tavro waits for the FIFO.
    session.duringRun = [](const std::string& log) {
        if (CountLogEvents(log, {"\"ev\":\"frame\"", "\"dir\":\"up\""}) < 1) return false;
        poll(nullptr, 0, 1000);
        return true;
    };
    session.transfer = {"PUT", Workspace::PcArg("feed"), "FEED"};
    SessionResult result = RunSession(workspace, session);
    close(writer);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_NE(result.tavroStderr.find("Transfer ABORTED by user."), std::string::npos) << result.tavroStderr;
    EXPECT_TRUE(AllReceived(result.hostsimLog).ends_with("1b32")) << Diagnosis(result);
}

// LOGFILE= and TRACEFILE= naming FIFOs that no one reads: both are skipped, said on
// stderr, and the transfer runs as without them.
TEST(FifoLogs, FifosWithoutAReaderAreSkipped) {
    Workspace workspace;
    const std::string journal = (workspace.root / "journal.fifo").string();
    const std::string trace = (workspace.root / "trace.fifo").string();
    ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
    const std::string bytes = RandomBytes(4000, 42);
    WriteFile(workspace.HostPath("DATA"), bytes);
    Session session;
    session.tavroArgs = {"/LOGFILE=journal.fifo", "/TRACEFILE=trace.fifo"};
    session.tavroSeconds = 30;
    session.transfer = {"GET", Workspace::PcArg("data"), "DATA"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(workspace.PcPath("data")) == bytes);
    EXPECT_NE(result.tavroStderr.find("tavro: journal.fifo: journal not written: no process reads the FIFO"),
              std::string::npos) << result.tavroStderr;
    EXPECT_NE(result.tavroStderr.find("tavro: trace.fifo: trace not written: no process reads the FIFO"),
              std::string::npos) << result.tavroStderr;
}

// A trace FIFO whose reader stops reading: once the pipe is full, SIGTERM still
// ends the run at once, and the trace is given up rather than the run held.
TEST(FifoLogs, AStalledTraceReaderDoesNotHoldOffASignal) {
    Workspace workspace;
    const std::string trace = (workspace.root / "trace.fifo").string();
    ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
    int reader = open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);   // held, never read
    ASSERT_GE(reader, 0);
    WriteFile(workspace.HostPath("DATA"), RandomBytes(40000, 43));
    Session session;
    session.hostsimArgs = {"--cps", "4000"};
    session.tavroArgs = {"/TRACEFILE=trace.fifo"};
    session.tavroSeconds = 20;
    session.signal = SIGTERM;
    // The signal comes once the pipe has stood full for a second: the trace's writer
    // waits for room (the pipe's size depends on what the system allows the user).
    session.duringRun = [reader, held = -1, since = std::chrono::steady_clock::now()](const std::string&) mutable {
        int queued = 0;
        if (ioctl(reader, FIONREAD, &queued) != 0 || queued == 0) return false;
        auto now = std::chrono::steady_clock::now();
        if (queued != held) {
            held = queued;
            since = now;
        }
        return now - since >= std::chrono::seconds(1);
    };
    session.transfer = {"GET", Workspace::PcArg("data"), "DATA"};
    SessionResult result = RunSession(workspace, session);
    close(reader);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_NE(result.tavroStderr.find("Transfer ABORTED by user."), std::string::npos) << result.tavroStderr;
    EXPECT_NE(result.tavroStderr.find("tavro: trace.fifo: trace given up: "), std::string::npos) << result.tavroStderr;
}

// A sparse file of 4.5 GiB sent at 19200 baud until its first progress line (30 s
// after the start), then SIGTERM: the size and the bytes are counted in 64 bits
// everywhere.
TEST(HugeFile, FourAndAHalfGibibytesAreCountedWhole) {
    Workspace workspace;
    const std::string path = workspace.PcPath("huge.img");
    constexpr off_t kSize = 4'831'838'208;
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        close(fd);
    }
    const std::string tavroErr = (workspace.root / "tavro.err").string();
    Session session;
    session.hostsimArgs = {"--cps", "1920"};
    session.journal = true;
    session.signal = SIGTERM;
    session.duringRun = [&](const std::string&) {
        return ReadFile(tavroErr).find("PUT pc/huge.img: ") != std::string::npos;
    };
    session.transfer = {"PUT", Workspace::PcArg("huge.img"), "HUGE"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_NE(result.tavroStderr.find("Transfer ABORTED by user."), std::string::npos) << result.tavroStderr;
    EXPECT_NE(result.tavroStderr.find(" of 4831838208 bytes (0%), 0:"), std::string::npos) << result.tavroStderr;
    EXPECT_EQ(result.tavroStderr.find("536870912"), std::string::npos) << "the size wrapped at 4 GiB";
    // The bytes accepted, in the summary and the journal alike.
    size_t at = result.tavroStderr.rfind("PUT pc/huge.img: ");
    ASSERT_NE(at, std::string::npos);
    std::string bytes = result.tavroStderr.substr(at + 17, result.tavroStderr.find(' ', at + 17) - at - 17);
    EXPECT_GT(std::stoull(bytes), 10000u) << result.tavroStderr;
    EXPECT_NE(result.journal.find(" " + bytes + " pc/huge.img\n"), std::string::npos) << result.journal;
    EXPECT_EQ(result.journal.rfind("SEN FAIL", 0), 0u) << result.journal;
}

}  // namespace

namespace {

int DownFrames(const std::string& log) {
    return CountLogEvents(log, {"\"ev\":\"frame\"", "\"dir\":\"down\""});
}

// Two downloads into one PC file: the second is refused at once, naming the first,
// before its host is asked; the first goes on and its file is the host's byte for byte.
TEST(DownloadTarget, ASecondRunIntoTheSameFileIsRefused) {
    Workspace first;
    const std::string hostData = RandomBytes(20000, 51);
    WriteFile(first.HostPath("DATA"), hostData);
    WriteFile(first.PcPath("out.bin"), "yesterday's data\n");
    SessionResult second;
    Workspace other;
    std::filesystem::remove(other.pc);
    std::filesystem::create_directory_symlink(first.pc, other.pc);   // the same PC directory
    WriteFile(other.HostPath("DATA"), RandomBytes(5000, 52));
    Session session;
    session.hostsimArgs = {"--cps", "2000"};
    session.transfer = {"GET", Workspace::PcArg("out.bin"), "DATA"};
    session.duringRun = [&](const std::string& log) {
        if (DownFrames(log) < 2) return false;
        Session again;
        again.hostsimArgs = {"--idle", "2"};
        again.journal = true;
        again.tavroSeconds = 20;
        again.transfer = {"GET", Workspace::PcArg("out.bin"), "DATA"};
        second = RunSession(other, again);
        return true;
    };
    SessionResult result = RunSession(first, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(first.PcPath("out.bin")) == hostData) << "the first run's file is not the host's";
    EXPECT_EQ(second.tavroExit, 1) << Diagnosis(second);
    EXPECT_NE(second.tavroStderr.find("The PC file is being written by another run (process "), std::string::npos)
        << second.tavroStderr;
    EXPECT_EQ(LoggedKeys(second.hostsimLog).find("COMMAND"), std::string::npos) << "the second host was asked";
    EXPECT_EQ(second.journal, "") << "a run refused before its host command leaves no record";
}

// A PC file that did not exist has nothing to lock: a run that finds it made by
// another run when its own is complete replaces nothing and keeps its data as .part.
TEST(DownloadTarget, ANewFileMadeMeanwhileIsNotReplaced) {
    Workspace first;
    const std::string firstData = RandomBytes(20000, 55);
    WriteFile(first.HostPath("DATA"), firstData);
    Workspace other;
    std::filesystem::remove(other.pc);
    std::filesystem::create_directory_symlink(first.pc, other.pc);
    const std::string otherData = RandomBytes(3000, 56);
    WriteFile(other.HostPath("DATA"), otherData);
    SessionResult second;
    Session session;
    session.hostsimArgs = {"--cps", "2000"};
    session.transfer = {"GET", Workspace::PcArg("new.bin"), "DATA"};
    session.duringRun = [&](const std::string& log) {
        if (DownFrames(log) < 2) return false;
        Session again;
        again.transfer = {"GET", Workspace::PcArg("new.bin"), "DATA"};
        second = RunSession(other, again);
        return true;
    };
    SessionResult result = RunSession(first, session);
    EXPECT_EQ(second.tavroExit, 0) << Diagnosis(second);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_NE(result.tavroStderr.find("made by another run meanwhile"), std::string::npos) << result.tavroStderr;
    EXPECT_TRUE(ReadFile(first.PcPath("new.bin")) == otherData) << "the other run's file was replaced";
    EXPECT_TRUE(ReadFile(first.PcPath("new.bin.part")) == firstData) << "this run's data were not kept";
}

// The target's directory removed while the download runs: no file is named as
// kept that is not there.
TEST(DownloadTarget, ADirectoryRemovedMeanwhileNamesNoKeptFile) {
    Workspace workspace;
    std::filesystem::create_directory(workspace.PcPath("sub"));
    WriteFile(workspace.HostPath("DATA"), RandomBytes(20000, 53));
    Session session;
    session.hostsimArgs = {"--cps", "2000"};
    session.journal = true;
    session.transfer = {"GET", Workspace::PcArg("sub/out.bin"), "DATA"};
    session.duringRun = [&](const std::string& log) {
        if (DownFrames(log) < 2) return false;
        std::filesystem::remove_all(workspace.PcPath("sub"));
        return true;
    };
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_EQ(result.tavroStderr.find("kept in"), std::string::npos) << result.tavroStderr;
    EXPECT_NE(result.tavroStderr.find("could not be kept"), std::string::npos) << result.tavroStderr;
    EXPECT_EQ(result.journal.find("data so far in"), std::string::npos) << result.journal;
    EXPECT_FALSE(FileExists(workspace.PcPath("sub")));
}

// A directory where no new file may be made is named, not the file in it.
TEST(DownloadTarget, AReadOnlyDirectoryIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into any directory";
    Workspace workspace;
    std::filesystem::create_directory(workspace.PcPath("ro"));
    WriteFile(workspace.PcPath("ro/out.bin"), "old\n");
    chmod(workspace.PcPath("ro").c_str(), 0555);
    WriteFile(workspace.HostPath("DATA"), RandomBytes(2000, 54));
    Session session;
    session.hostsimArgs = {"--idle", "2"};
    session.tavroSeconds = 20;
    session.transfer = {"GET", Workspace::PcArg("ro/out.bin"), "DATA"};
    SessionResult result = RunSession(workspace, session);
    chmod(workspace.PcPath("ro").c_str(), 0755);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_NE(result.tavroStderr.find("tavro: pc/ro: Permission denied"), std::string::npos) << result.tavroStderr;
    EXPECT_EQ(ReadFile(workspace.PcPath("ro/out.bin")), "old\n");
}

}  // namespace

namespace {

// Every file of the directory beside the ones named.
std::vector<std::string> OtherFiles(const std::filesystem::path& directory, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
}

// The new file has no name until it takes its place: SIGKILL in the middle of a
// download leaves the old file as it was and nothing beside it, not even a .part.
TEST(UnnamedNewFile, SigkillLeavesNothingBehind) {
    Workspace workspace;
    WriteFile(workspace.HostPath("DATA"), RandomBytes(20000, 61));
    WriteFile(workspace.PcPath("keep.dat"), "old\n");
    Session session;
    session.hostsimArgs = {"--cps", "2000"};
    session.signal = SIGKILL;
    session.duringRun = [](const std::string& log) { return DownFrames(log) >= 2; };
    session.transfer = {"GET", Workspace::PcArg("keep.dat"), "DATA"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, -1);
    EXPECT_EQ(ReadFile(workspace.PcPath("keep.dat")), "old\n");
    EXPECT_EQ(OtherFiles(workspace.pc, {"keep.dat"}), std::vector<std::string>{});
}

// Names up to the system's limit are downloadable; where "<name>.part" would pass
// it, a failed download says so and keeps nothing.
TEST(UnnamedNewFile, LongNamesAreDownloadable) {
    const std::string name(252, 'n');
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "complete");
        Workspace workspace;
        const std::string bytes = RandomBytes(6000, 62);
        WriteFile(workspace.HostPath("DATA"), bytes);
        Session session;
        if (fails) session.hostsimArgs = {"--cancel-after", "2", "--block", "500"};
        session.transfer = {"GET", Workspace::PcArg(name), "DATA"};
        SessionResult result = RunSession(workspace, session);
        if (!fails) {
            EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
            EXPECT_TRUE(ReadFile(workspace.PcPath(name)) == bytes);
            EXPECT_EQ(OtherFiles(workspace.pc, {name}), std::vector<std::string>{});
        } else {
            EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
            EXPECT_NE(result.tavroStderr.find("could not be kept: pc/" + name +
                                              ".part: the name would be longer than the file system allows"),
                      std::string::npos) << result.tavroStderr;
            EXPECT_EQ(OtherFiles(workspace.pc, {}), std::vector<std::string>{});
        }
    }
}

// A replaced file keeps its owner, group and mode where the process may keep them.
TEST(UnnamedNewFile, TheReplacedFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    Workspace workspace;
    const std::string target = workspace.PcPath("owned.dat");
    WriteFile(target, "old\n");
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string bytes = RandomBytes(3000, 63);
    WriteFile(workspace.HostPath("DATA"), bytes);
    Session session;
    session.transfer = {"GET", Workspace::PcArg("owned.dat"), "DATA"};
    SessionResult result = RunSession(workspace, session);
    ASSERT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(target) == bytes);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Through a symbolic link the file it names is replaced and the link stays; a
// failed download's .part stands beside the link, the name the user gave.
TEST(UnnamedNewFile, ASymlinkedTargetIsWrittenThrough) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "complete");
        Workspace workspace;
        std::filesystem::create_directory(workspace.root / "real");
        const std::string real = (workspace.root / "real" / "target.bin").string();
        WriteFile(real, "old\n");
        std::filesystem::create_symlink(real, workspace.PcPath("link"));
        const std::string bytes = RandomBytes(6000, 64);
        WriteFile(workspace.HostPath("DATA"), bytes);
        Session session;
        if (fails) session.hostsimArgs = {"--cancel-after", "2", "--block", "500"};
        session.transfer = {"GET", Workspace::PcArg("link"), "DATA"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_TRUE(std::filesystem::is_symlink(workspace.PcPath("link")));
        if (!fails) {
            EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
            EXPECT_TRUE(ReadFile(real) == bytes);
        } else {
            EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
            EXPECT_EQ(ReadFile(real), "old\n");
            EXPECT_TRUE(bytes.starts_with(ReadFile(workspace.PcPath("link.part"))));
            EXPECT_FALSE(ReadFile(workspace.PcPath("link.part")).empty());
        }
        EXPECT_EQ(OtherFiles(workspace.root / "real", {"target.bin"}), std::vector<std::string>{});
    }
}

}  // namespace
