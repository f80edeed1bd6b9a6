/*
 * Runs programs as child processes for a test and gathers what they leave behind. A session starts
 * the simulator first, because tavro can only be told its device once the simulator has printed
 * it, then starts tavro, watches the simulator's log, and waits for both. The processes share
 * nothing but the pseudo-terminal and files in the workspace, so results come from exit codes and
 * from files read after both have ended. Tests that play the converter themselves use only the
 * pseudo-terminal and the tavro starter. The log helpers search lines as text, without parsing
 * JSON.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// A variable that is set but empty counts as unset. The result must be a path, since posix_spawn
// does not search PATH; a relative one is resolved after the child's change of directory.
std::string Binary(const char* variable, const char* built) {
    const char* path = std::getenv(variable);
    return (path && *path) ? path : built;
}

// Starts a program with the given descriptors as its stdin, stdout and stderr.
pid_t Spawn(const std::vector<std::string>& args, int in, int out, int err, const std::string& directory = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // The copies made by dup2 lose the close-on-exec flag, so the child keeps 0, 1 and 2 while the
    // descriptors from OpenFor and pipe2 close at exec.
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // argv points into the strings of args, which must stay unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Waits for the child's end; kills it when the time is up.  Returns its exit code,
// or -1 when it had to be killed or died of a signal.
int WaitExit(pid_t pid, int seconds) {
    // Where the kernel has no pidfd_open this is -1, and the loop below sleeps in slices instead
    // of being woken by the child's end.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int waitedMs = 0;
    int status = 0;
    for (;;) {
        // Checked before the time limit, so a child that ended during the last slice still yields
        // its real exit code.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (waitedMs >= seconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (pidfd >= 0) close(pidfd);
            return -1;
        }
        pollfd watch{pidfd, POLLIN, 0};
        int slice = 100;
        if (pidfd >= 0) {
            poll(&watch, 1, slice);
        } else {
            poll(nullptr, 0, slice);
        }
        // A full slice is counted even when poll returns early; that happens when the child has
        // ended, and the next waitpid collects it. With seconds = 25 the limit is reached after
        // 250 slices.
        waitedMs += slice;
    }
    if (pidfd >= 0) close(pidfd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first stdout line of the simulator: "DEVICE=<path>".
std::string ReadDeviceLine(int fd) {
    // Read one byte at a time so that nothing after the newline is taken from the pipe. The ten
    // seconds apply to each byte, not to the whole line.
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) throw std::runtime_error("no DEVICE= line from tavro-hostsim");
        char ch;
        if (read(fd, &ch, 1) != 1) throw std::runtime_error("tavro-hostsim ended before its DEVICE= line");
        if (ch == '\n') break;
        line += ch;
    }
    if (line.rfind("DEVICE=", 0) != 0) throw std::runtime_error("unexpected first line: " + line);
    // Drops the seven characters of the prefix: "DEVICE=/dev/pts/4" gives "/dev/pts/4".
    return line.substr(7);
}

// Calls the session's duringRun until that is done, and then, once the log shows the
// signal's fragment, sends the signal or calls whenLogged; gives up when tavro ends
// first or its time is up.
void WatchLog(pid_t tavro, const std::string& log, const Session& session) {
    // A part the session does not ask for starts as done; with neither a signal, whenLogged nor
    // duringRun the loop is not entered at all.
    bool signalled = session.signal == 0 && !session.whenLogged;
    bool acted = !session.duringRun;
    for (int waitedMs = 0; waitedMs < session.tavroSeconds * 1000 && !(signalled && acted); waitedMs += 20) {
        std::string logged = ReadFile(log);
        if (!acted) acted = session.duringRun(logged);
        if (!signalled && acted && logged.find(session.signalWhenLogged) != std::string::npos) {
            if (session.whenLogged) session.whenLogged();
            else kill(tavro, session.signal);
            signalled = true;
        }
        siginfo_t info{};
        // WNOWAIT leaves the ended child waitable, so WaitExit can still collect its exit code.
        // waitid also returns 0 when nothing has ended, hence the zeroed info and the test of
        // si_pid.
        if (waitid(P_PID, static_cast<id_t>(tavro), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == tavro)
            return;
        poll(nullptr, 0, 20);
    }
}

int OpenFor(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

}  // namespace

Workspace::Workspace() {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    root = pattern;
    pc = root / "pc";
    host = root / "host";
    std::filesystem::create_directory(pc);
    std::filesystem::create_directory(host);
}

Workspace::~Workspace() {
    // Setting the variable to any value, even an empty one, keeps the directory for inspection.
    if (!std::getenv("TAVRO_E2E_KEEP")) std::filesystem::remove_all(root);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string; WatchLog relies on this while the
// simulator has not yet created its log.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run; each byte
// is the low eight bits of one draw.
std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(generator());
    return bytes;
}

std::string TextLines(size_t count, uint32_t seed) {
    static const char* const kWords[] = {"record", "IND$FILE", "host", "frame", "Transfer", "42",
                                         "(options)", "x=y;", "'quoted'", "tab\there"};
    std::mt19937 generator(seed);
    std::string text;
    while (text.size() < count) {
        text += kWords[generator() % 10];
        text += (generator() % 8 == 0) ? "\r\n" : " ";
    }
    // Cuts to the exact size, possibly inside a word or between CR and LF.
    text.resize(count);
    return text;
}

// The slave can be opened only after grantpt and unlockpt. Holding it open keeps reads on the
// master from failing with EIO when tavro closes its end.
Pty::Pty(bool raw) : master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!raw) return;
    termios settings{};
    tcgetattr(slave, &settings);
    // Raw mode turns off echo and newline translation, so bytes pass unchanged both ways.
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
}

Pty::~Pty() {
    close(slave);
    close(master);
}

void Pty::Write(const std::string& bytes) const { (void)!write(master, bytes.data(), bytes.size()); }

std::string Diagnosis(const SessionResult& r) {
    std::string text = "tavro exit " + std::to_string(r.tavroExit) + ", hostsim exit " + std::to_string(r.hostsimExit) +
                       "\n--- tavro stderr\n" + r.tavroStderr + "--- hostsim stderr\n" + r.hostsimStderr;
    if (!r.journal.empty()) text += "--- journal\n" + r.journal;
    return text;
}

std::vector<std::string> JournalSummaries(const std::string& journal) {
    std::istringstream lines(journal);
    std::vector<std::string> summaries;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SEN ", 0) == 0 || line.rfind("rec ", 0) == 0) summaries.push_back(line.substr(0, 8));
    return summaries;
}

pid_t StartTavro(const Workspace& workspace, const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {Binary("TAVRO_BIN", TAVRO_BIN_BUILT)};
    args.insert(args.end(), arguments.begin(), arguments.end());
    int in = OpenFor("/dev/null", O_RDONLY);
    int out = OpenFor("/dev/null", O_WRONLY);
    int err = OpenFor((workspace.root / "tavro.err").string(), O_WRONLY | O_CREAT | O_TRUNC);
    pid_t pid = -1;
    try {
        pid = Spawn(args, in, out, err, workspace.root.string());
    } catch (const std::runtime_error&) {
    }
    // The child has its own copies by now; these are closed whether or not the start succeeded.
    close(in);
    close(out);
    close(err);
    return pid;
}

SessionResult RunSession(const Workspace& workspace, const Session& session) {
    SessionResult result;
    const std::string log = (workspace.root / "hostsim.jsonl").string();
    const std::string hostsimErr = (workspace.root / "hostsim.err").string();
    const std::string tavroOut = (workspace.root / "tavro.out").string();
    const std::string tavroErr = (workspace.root / "tavro.err").string();
    const std::string journal = (workspace.root / "journal.log").string();
    const std::string trace = (workspace.root / "trace.trc").string();
    const std::string parameters = session.parameterFileName;

    std::vector<std::string> hostsim = {Binary("HOSTSIM_BIN", HOSTSIM_BIN_BUILT), "--link", "pty", "--host-dir",
                                        workspace.host.string(), "--log", log, "--idle", "20"};
    hostsim.insert(hostsim.end(), session.hostsimArgs.begin(), session.hostsimArgs.end());
    int devNull = OpenFor("/dev/null", O_RDWR);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int simErr = OpenFor(hostsimErr, O_WRONLY | O_CREAT | O_TRUNC);
    pid_t simPid = Spawn(hostsim, devNull, pipeFds[1], simErr);
    // With the parent's write end closed, a simulator that dies early gives end of file in
    // ReadDeviceLine instead of a ten-second wait.
    close(pipeFds[1]);
    close(simErr);
    std::string device;
    try {
        device = ReadDeviceLine(pipeFds[0]);
    } catch (...) {
        kill(simPid, SIGKILL);
        waitpid(simPid, nullptr, 0);
        close(pipeFds[0]);
        close(devNull);
        throw;
    }

    if (!session.deviceLink.empty()) {
        std::filesystem::path link = workspace.root / session.deviceLink;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(device, link);
        // Relative on purpose: tavro runs in root, and the link was made below it. A throughServer
        // function then receives this path, not the simulator's own.
        device = session.deviceLink;
    }
    if (session.throughServer) device = session.throughServer(device);
    std::string parameterLines = session.parameterLines;
    std::vector<std::string> tavro = {Binary("TAVRO_BIN", TAVRO_BIN_BUILT),
                                      session.parameterArgument.empty() ? parameters : session.parameterArgument};
    if (session.deviceInParameterFile) {
        parameterLines += "DEVICE=" + device + session.deviceLineTail + "\n";
    } else {
        tavro.push_back("/DEVICE=" + device);
    }
    WriteFile((workspace.root / parameters).string(), parameterLines);
    tavro.push_back("/PAUSE=0");
    if (session.journal) tavro.push_back("/LOGFILE=" + journal);
    if (session.trace) tavro.push_back("/TRACEFILE=" + trace);
    // The session's settings follow the built-in ones, and the transfer comes last.
    tavro.insert(tavro.end(), session.tavroArgs.begin(), session.tavroArgs.end());
    tavro.insert(tavro.end(), session.transfer.begin(), session.transfer.end());
    int out = OpenFor(tavroOut, O_WRONLY | O_CREAT | O_TRUNC);
    int err = OpenFor(tavroErr, O_WRONLY | O_CREAT | O_TRUNC);
    pid_t tavroPid = Spawn(tavro, devNull, out, err, workspace.root.string());
    close(out);
    close(err);
    close(devNull);
    // WatchLog and WaitExit each count tavroSeconds afresh, so a run that is being watched can
    // last up to about twice that limit.
    WatchLog(tavroPid, log, session);
    result.tavroExit = WaitExit(tavroPid, session.tavroSeconds);
    result.hostsimExit = WaitExit(simPid, 25);
    // Kept open until the simulator has ended, because a later write to its standard output would
    // otherwise raise SIGPIPE.
    close(pipeFds[0]);

    result.tavroStderr = ReadFile(tavroErr);
    result.hostsimStderr = ReadFile(hostsimErr);
    result.hostsimLog = ReadFile(log);
    if (session.journal) result.journal = ReadFile(journal);
    if (session.trace) result.trace = ReadFile(trace);
    return result;
}

// A line counts once, and only if it holds every fragment, in whatever order; an empty list counts
// every line.
int CountLogEvents(const std::string& log, const std::vector<std::string>& fragments) {
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const std::string& fragment : fragments) all = all && line.find(fragment) != std::string::npos;
        if (all) ++count;
    }
    return count;
}

std::string LoggedKeys(const std::string& log) {
    std::istringstream lines(log);
    std::string keys;
    const std::string marker = "\"key\":\"";
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"ev\":\"command\"") != std::string::npos) {
            keys += keys.empty() ? "COMMAND" : " COMMAND";
            continue;
        }
        if (line.find("\"ev\":\"key\"") == std::string::npos) continue;
        size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        size_t end = line.find('"', at + marker.size());
        if (!keys.empty()) keys += ' ';
        // In {"ev":"key","key":"ENTER"} the marker starts at 12 and is 7 long, and the closing
        // quote is at 24, so 24 - 12 - 7 = 5 characters are taken.
        keys += line.substr(at + marker.size(), end - at - marker.size());
    }
    return keys;
}

std::vector<std::string> ReceivedReads(const std::string& log) {
    std::istringstream lines(log);
    std::vector<std::string> reads;
    // The marker spans two fields, so it matches only where hex directly follows ev, without
    // spaces.
    const std::string marker = "\"ev\":\"rx\",\"hex\":\"";
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        size_t start = at + marker.size();
        reads.push_back(line.substr(start, line.find('"', start) - start));
    }
    return reads;
}

int LargestUploadFrame(const std::string& log) {
    std::istringstream lines(log);
    int largest = 0;
    const std::string marker = "\"chars\":";
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"ev\":\"frame\"") == std::string::npos || line.find("\"dir\":\"up\"") == std::string::npos) continue;
        size_t at = line.find(marker);
        // atoi stops at the first character that is not a digit, so the rest of the line does no
        // harm. Without an upload frame the result stays 0.
        if (at != std::string::npos) largest = std::max(largest, std::atoi(line.c_str() + at + marker.size()));
    }
    return largest;
}
