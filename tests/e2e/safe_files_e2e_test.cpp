// Downloads that fail leave the user's file alone, long lines are taken whole, and
// the journal accounts for every transfer that began: the real tavro against
// tavro-hostsim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// The files of pc/ whose names begin with the target's, the target itself left out.
std::vector<std::string> FilesBeside(const Workspace& workspace, const std::string& target) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(workspace.pc)) {
        std::string name = entry.path().filename().string();
        if (name != target && name.rfind(target, 0) == 0) names.push_back(name);
    }
    return names;
}

// The summary line's first eight characters and the error line of every record.
std::vector<std::string> JournalRecords(const std::string& journal) {
    std::istringstream lines(journal);
    std::vector<std::string> records;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SEN ", 0) == 0 || line.rfind("rec ", 0) == 0) records.push_back(line.substr(0, 8));
        if (line.rfind(">  ", 0) == 0) records.back() += " | " + line.substr(3);
    }
    return records;
}

struct FailedDownload {
    const char* name;
    std::vector<std::string> hostsimArgs;
    int signal;             // sent once the simulator has logged its fault
    const char* message;    // the journal's error line, before the .part note
    bool dataArrived;       // some frames were stored before the end
};

// Every way a download can end early: the target keeps its bytes, the frames stored
// so far are in <target>.part, named on stderr and in the journal.
TEST(SafeDownload, AFailedDownloadLeavesTheTargetAndKeepsItsData) {
    const FailedDownload cases[] = {
        {"host error before data", {}, 0, "INW0040E HOST FILE NOT FOUND", false},
        {"host cancels", {"--cancel-after", "4"}, 0, "INW0046E TRANSFER CANCELED BY HOST", true},
        {"silent host", {"--stop-after", "4"}, 0, "Timeout limit reached while waiting for frame.", true},
        {"link lost", {"--close-after", "4"}, 0, "Communications link lost.", true},
        {"SIGTERM", {"--stop-after", "4"}, SIGTERM, "Transfer ABORTED by user.", true},
        {"SIGINT", {"--stop-after", "4"}, SIGINT, "Transfer ABORTED by user.", true},
    };
    const std::string kept = "precious bytes of yesterday\n";
    for (const FailedDownload& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        const std::string hostData = RandomBytes(30000, 17);
        if (c.dataArrived) WriteFile(workspace.HostPath("DATA"), hostData);
        WriteFile(workspace.PcPath("keep.dat"), kept);
        Session session;
        session.hostsimArgs = c.hostsimArgs;
        session.tavroArgs = {"/TIMEOUT=5,1"};
        session.signal = c.signal;
        session.signalWhenLogged = "\"kind\":\"stop-after\"";
        session.journal = true;
        session.transfer = {"GET", Workspace::PcArg("keep.dat"), "DATA"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
        EXPECT_TRUE(ReadFile(workspace.PcPath("keep.dat")) == kept) << "the target changed";
        const std::string part = Workspace::PcArg("keep.dat.part");
        std::string errorLine = c.message;
        if (c.dataArrived) {
            const std::string partial = ReadFile(workspace.PcPath("keep.dat.part"));
            EXPECT_GT(partial.size(), 0u);
            EXPECT_LT(partial.size(), hostData.size());
            EXPECT_TRUE(hostData.starts_with(partial)) << "the .part holds what the host sent, in order";
            EXPECT_NE(result.tavroStderr.find("tavro: data received so far kept in " + part + "\n"), std::string::npos)
                << result.tavroStderr;
            errorLine += "  (data so far in " + part + ")";
            EXPECT_EQ(FilesBeside(workspace, "keep.dat"), std::vector<std::string>{"keep.dat.part"});
        } else {
            EXPECT_TRUE(FilesBeside(workspace, "keep.dat").empty()) << "no byte came: nothing to keep";
        }
        EXPECT_EQ(JournalRecords(result.journal), std::vector<std::string>{"rec FAIL | " + errorLine}) << result.journal;
    }
}

// A complete download takes the target's place with the target's mode; a new file
// gets 0666 minus the umask.  Nothing is left beside it.
TEST(SafeDownload, ACompleteDownloadReplacesTheTargetKeepingItsMode) {
    Workspace workspace;
    const std::string hostData = RandomBytes(9000, 18);
    WriteFile(workspace.HostPath("DATA"), hostData);
    WriteFile(workspace.PcPath("old.dat"), "old");
    std::filesystem::permissions(workspace.PcPath("old.dat"), std::filesystem::perms(0640));
    WriteFile(workspace.PcPath("jobs.lst"), "GET " + Workspace::PcArg("old.dat") + " DATA\nGET " +
                                                Workspace::PcArg("new.dat") + " DATA\n");
    Session session;
    session.transfer = {"@" + Workspace::PcArg("jobs.lst")};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    mode_t mask = umask(0);
    umask(mask);
    const struct {
        const char* name;
        mode_t mode;
    } files[] = {{"old.dat", 0640}, {"new.dat", 0666 & ~mask}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_TRUE(ReadFile(workspace.PcPath(file.name)) == hostData);
        struct stat status {};
        ASSERT_EQ(stat(workspace.PcPath(file.name).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, file.mode);
        EXPECT_TRUE(FilesBeside(workspace, file.name).empty());
    }
}

// A target that can't be replaced is refused before the host is asked for anything.
TEST(SafeDownload, AnUnusableTargetIsRefusedBeforeTheTransfer) {
    const struct {
        const char* target;
        const char* reason;
    } cases[] = {
        {"dir", "Is a directory"},
        {"nowhere/x.dat", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Workspace workspace;
        WriteFile(workspace.HostPath("DATA"), RandomBytes(9000, 19));
        std::filesystem::create_directory(workspace.PcPath("dir"));
        Session session;
        session.hostsimArgs = {"--idle", "2"};   // the line stays quiet: no transfer begins
        session.journal = true;
        session.transfer = {"GET", Workspace::PcArg(c.target), "DATA"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
        EXPECT_NE(result.tavroStderr.find("Can't open PC file for output."), std::string::npos) << result.tavroStderr;
        EXPECT_NE(result.tavroStderr.find(c.reason), std::string::npos) << result.tavroStderr;
        EXPECT_EQ(LoggedKeys(result.hostsimLog).find("COMMAND"), std::string::npos) << "no host command";
        EXPECT_EQ(result.journal, "") << "no transfer began";
        EXPECT_TRUE(std::filesystem::is_empty(workspace.PcPath("dir")));
    }
}

// A device path of 120 characters in the parameter file and a batch line of 200 are
// used whole: the upload arrives under its name and no other job appears.
TEST(LongLines, ADeviceOf120AndABatchLineOf200AreUsedWhole) {
    Workspace workspace;
    const std::string device = "serial/by-id/usb-FTDI_FT232R_USB_UART_" + std::string(82, 'A');
    ASSERT_EQ(device.size(), 120u);
    const std::string name = "nightly-" + std::string(170, 'n') + ".txt";
    const std::string bytes = TextLines(3000, 21);
    WriteFile(workspace.PcPath(name), bytes);
    const std::string line = "PUT " + Workspace::PcArg(name) + " LONG ASCII";
    ASSERT_GE(line.size(), 200u);
    WriteFile(workspace.PcPath("jobs.lst"), line + "\r\n");
    Session session;
    session.deviceLink = device;
    session.deviceInParameterFile = true;
    session.journal = true;
    session.transfer = {"@" + Workspace::PcArg("jobs.lst")};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(workspace.HostPath("LONG")) == bytes);
    EXPECT_EQ(JournalRecords(result.journal), std::vector<std::string>{"SEN -OK-"});
    EXPECT_NE(result.journal.find(Workspace::PcArg(name) + "\n"), std::string::npos);
}

// A nightly batch whose second job times out: the first job's record, then the second
// job's FAIL record with the time-out and its partial data; the third job never began.
TEST(Journal, EveryJobThatBeganHasARecord) {
    Workspace workspace;
    WriteFile(workspace.PcPath("first"), "short\n");
    WriteFile(workspace.HostPath("SECOND"), RandomBytes(30000, 22));
    WriteFile(workspace.PcPath("third"), "third\n");
    WriteFile(workspace.PcPath("jobs.lst"), "PUT " + Workspace::PcArg("first") + " FIRST\nGET " +
                                                Workspace::PcArg("second") + " SECOND\nPUT " +
                                                Workspace::PcArg("third") + " THIRD\n");
    Session session;
    session.hostsimArgs = {"--stop-after", "8"};   // the first job takes fewer frames
    session.tavroArgs = {"/TIMEOUT=5,1"};
    session.journal = true;
    session.transfer = {"@" + Workspace::PcArg("jobs.lst")};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_EQ(JournalRecords(result.journal),
              (std::vector<std::string>{"SEN -OK-", "rec FAIL | Timeout limit reached while waiting for frame.  (data so "
                                                    "far in " + Workspace::PcArg("second.part") + ")"}))
        << result.journal;
    EXPECT_FALSE(FileExists(workspace.PcPath("second")));
    EXPECT_FALSE(FileExists(workspace.HostPath("THIRD")));
}

}  // namespace
