// End-to-end harness: the real tavro binary against tavro-hostsim over a real
// pseudo-terminal, each in its own process, in a fresh temporary directory.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// One scratch directory per test: pc/ for the PC side, host/ for the host's files;
// tavro runs in root.
struct Workspace {
    std::filesystem::path root, pc, host;

    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string PcPath(const std::string& name) const { return (pc / name).string(); }
    // The same file as tavro names it: tavro runs in root, and an argument that
    // begins with "/" would be a keyword setting.
    static std::string PcArg(const std::string& name) { return "pc/" + name; }
    std::string HostPath(const std::string& name) const { return (host / name).string(); }
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Deterministic contents.
std::string RandomBytes(size_t count, uint32_t seed);
std::string TextLines(size_t count, uint32_t seed);

struct SessionResult {
    int tavroExit = -1;      // -1: killed after its time limit
    int hostsimExit = -1;
    std::string tavroStderr;
    std::string hostsimStderr;
    std::string hostsimLog;  // the JSON lines log
    std::string journal;     // the LOGFILE= journal, when one was asked for
    std::string trace;       // the TRACEFILE= trace
};

struct Session {
    std::vector<std::string> hostsimArgs;   // beyond --link pty, --host-dir, --log, --idle
    std::vector<std::string> tavroArgs;     // "/" settings beyond /DEVICE= and /PAUSE=0
    std::vector<std::string> transfer;      // PUT|GET pcfile mffile ..., or @batchfile
    std::string parameterLines;             // contents of the parameter file
    std::string parameterFileName = "e2e.prm";
    std::string parameterArgument;          // how tavro is told the file; empty: its name
    // Whether the DEVICE= line goes at the end of the parameter file, followed by
    // deviceLineTail, instead of a /DEVICE= argument.
    bool deviceInParameterFile = false;
    std::string deviceLineTail;
    // When set, tavro is given the device as this path (relative to the workspace
    // root), a symbolic link made to the simulator's pseudo-terminal.
    std::string deviceLink;
    // When set, tavro is given what this returns for the simulator's pseudo-terminal
    // in place of its path: the circuit of a terminal server put in front of it.
    std::function<std::string(const std::string& device)> throughServer;
    // When set, tavro gets this signal as soon as the simulator's log holds signalWhenLogged
    // (after duringRun, when there is one, is done); or, when whenLogged is set, that is
    // called then instead.
    int signal = 0;
    std::string signalWhenLogged;
    std::function<void()> whenLogged;
    // When set, called with the simulator's log while tavro runs, until it returns
    // true: for what a test does to tavro's files in the middle of a transfer.
    std::function<bool(const std::string& log)> duringRun;
    bool journal = false;
    bool trace = false;
    int tavroSeconds = 60;                  // limit of the tavro run
};

SessionResult RunSession(const Workspace& workspace, const Session& session);

// A pseudo-terminal whose other end a test holds itself, as a converter that writes
// exactly the bytes its case needs.  The slave side is kept open (the test may read
// the line's settings through it) and, unless asked otherwise, set raw.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    explicit Pty(bool raw = true);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    void Write(const std::string& bytes) const;
};

// What a failed expectation shows of a session: both exit codes, both programs'
// stderr and, when there is one, the journal.
std::string Diagnosis(const SessionResult& result);
// The first eight characters of each transfer's journal record: "SEN -OK-", "rec FAIL".
std::vector<std::string> JournalSummaries(const std::string& journal);

// Starts tavro with these arguments in the workspace's root, standard input and output
// on /dev/null and standard error in tavro.err there: for tests that hold the line's
// other end themselves.  Returns its process id, or -1 when it could not be started.
pid_t StartTavro(const Workspace& workspace, const std::vector<std::string>& arguments);

// Counts the events of the simulator's log that hold all the given fragments.
int CountLogEvents(const std::string& log, const std::vector<std::string>& fragments);
// The largest "chars" count of the simulator's upload frame events.
int LargestUploadFrame(const std::string& log);
// The bytes the simulator received, one hexadecimal text per read.
std::vector<std::string> ReceivedReads(const std::string& log);
// The simulator's keys in order, with COMMAND for each host command, space-separated.
std::string LoggedKeys(const std::string& log);
