/*
 * Starts the host simulator and the tavro program as child processes for tests that run them
 * against each other. A Scratch holds the directory tree both work in; StartSim returns once the
 * simulator has named its devices, and StartTavro is then given one of them. The caller owns the
 * process ids it gets back and has to reap them, which WaitExit does. The remaining helpers make
 * test data and count matching lines in text.
 */
#include "lines_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace linestest {
namespace {

std::string Binary(const char* variable, const char* built) {
    const char* path = std::getenv(variable);
    return path && *path ? path : built;
}

pid_t Spawn(const std::vector<std::string>& args, int out, int err, const std::string& directory) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in order before the program is started, so a relative
    // program path is looked up from the new directory.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves the copy without close-on-exec, so the child keeps 1 and 2 while the O_CLOEXEC
    // originals vanish.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

int OpenFor(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

std::string ReadDeviceLine(int fd) {
    std::string line;
    for (char ch = 0; ch != '\n';) {
        pollfd ready{fd, POLLIN, 0};
        // The 10 seconds apply to each byte, not to the line. A simulator that dies early gives
        // end of file, a read of 0, and fails at once.
        if (poll(&ready, 1, 10000) <= 0 || read(fd, &ch, 1) != 1)
            throw std::runtime_error("no DEVICE= line from tavro-hostsim");
        if (ch != '\n') line += ch;
    }
    if (line.rfind("DEVICE=", 0) != 0) throw std::runtime_error("unexpected first line: " + line);
    return line.substr(7);
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    return parts;
}

}  // namespace

Scratch::Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostsim-lines-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    root = pattern;
    std::filesystem::create_directory(root + "/host");
    std::filesystem::create_directory(root + "/pc");
    // StartTavro names this file as its first argument, relative to the scratch root.
    WriteFile(root + "/lines.prm", "");
}

Scratch::~Scratch() {
    if (!std::getenv("TAVRO_E2E_KEEP")) std::filesystem::remove_all(root);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string PatternBytes(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so the byte comes from bits 16
        // to 23. Seed 0 starts at state 1, which becomes 1103527590 and gives 0xC6.
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

SimRun StartSim(const Scratch& scratch, const std::vector<std::string>& args) {
    SimRun run;
    run.log = scratch.root + "/hostsim.jsonl";
    run.err = scratch.root + "/hostsim.err";
    std::vector<std::string> command = {Binary("HOSTSIM_BIN", HOSTSIM_BIN_BUILT), "--host-dir", scratch.root + "/host",
                                        "--log", run.log, "--idle", "20"};
    command.insert(command.end(), args.begin(), args.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int err = OpenFor(run.err, O_WRONLY | O_CREAT | O_TRUNC);
    run.pid = Spawn(command, out[1], err, "");
    // Otherwise the parent would itself hold the write end open, and a dead simulator would not
    // show as end of file.
    close(out[1]);
    close(err);
    try {
        run.devices = SplitCommas(ReadDeviceLine(out[0]));
    } catch (...) {
        // The caller gets no SimRun to clean up from, so the child is killed and reaped here
        // before the error goes on.
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
        close(out[0]);
        throw;
    }
    close(out[0]);
    return run;
}

pid_t StartTavro(const Scratch& scratch, const std::string& device, const std::vector<std::string>& args,
                 const std::string& tag) {
    std::vector<std::string> command = {Binary("TAVRO_BIN", TAVRO_BIN_BUILT), "lines.prm", "/DEVICE=" + device,
                                        "/PAUSE=0"};
    command.insert(command.end(), args.begin(), args.end());
    const int out = OpenFor("/dev/null", O_WRONLY);
    const int err = OpenFor(scratch.root + "/tavro-" + tag + ".err", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t pid = Spawn(command, out, err, scratch.root);
    close(out);
    close(err);
    return pid;
}

int WaitExit(pid_t pid, int seconds) {
    // A pidfd becomes readable when the process ends, so poll wakes at once. Where it cannot be
    // had, poll is given nothing to watch and just sleeps 100 ms.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (int waitedMs = 0;; waitedMs += 100) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (waitedMs >= seconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (pidfd >= 0) close(pidfd);
            // Timeout and death by signal both give -1; after a timeout the process has been
            // killed and reaped.
            return -1;
        }
        pollfd watch{pidfd, POLLIN, 0};
        poll(pidfd >= 0 ? &watch : nullptr, pidfd >= 0 ? 1 : 0, 100);
    }
    if (pidfd >= 0) close(pidfd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CountLines(const std::string& text, const std::vector<std::string>& fragments) {
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        // Fragments may stand in any order; an empty list matches every line.
        for (const std::string& fragment : fragments) all = all && line.find(fragment) != std::string::npos;
        if (all) ++count;
    }
    return count;
}

}  // namespace linestest
