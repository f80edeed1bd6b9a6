/*
 * Runs one tavro over several simulated hosts and gathers what each program left behind. The
 * simulators start first, because tavro's device list is built from the pseudo-terminal names they
 * print. Tavro then runs over the batch while an optional callback watches the simulators' logs
 * and may act on the process. Tavro is reaped before the simulators, and the logs are read last,
 * when every writer has ended. The journal splitter works on the collected text alone.
 */
#include "e2e/lines_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::string HostsimBinary() {
    const char* path = std::getenv("HOSTSIM_BIN");
    // An unset or empty variable falls back to the path compiled in.
    return (path && *path) ? path : HOSTSIM_BIN_BUILT;
}

struct Simulator {
    pid_t pid = -1;
    std::string device;
    std::string log;
};

Simulator StartSimulator(const Workspace& workspace, int line, const std::vector<std::string>& extra) {
    Simulator sim;
    sim.log = (workspace.root / ("hostsim" + std::to_string(line + 1) + ".jsonl")).string();
    std::vector<std::string> args = {HostsimBinary(), "--link", "pty", "--host-dir", workspace.host.string(),
                                     "--log", sim.log, "--idle", "20"};
    args.insert(args.end(), extra.begin(), extra.end());
    int fds[2];
    // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes on 0, 1
    // and 2 do not carry the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::string errPath = (workspace.root / ("hostsim" + std::to_string(line + 1) + ".err")).string();
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int failed = posix_spawn(&sim.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a simulator that dies early gives end of file below
    // instead of a ten-second wait.
    close(fds[1]);
    close(in);
    close(err);
    if (failed) throw std::runtime_error("cannot start " + args[0]);
    std::string line_;
    for (char ch; ;) {
        pollfd ready{fds[0], POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0 || read(fds[0], &ch, 1) != 1) break;
        if (ch == '\n') break;
        line_ += ch;
    }
    close(fds[0]);
    // A timeout, an end of file and a failed read all leave the loop the same way, so this prefix
    // check is what reports them.
    if (line_.rfind("DEVICE=", 0) != 0) throw std::runtime_error("no DEVICE= line from tavro-hostsim");
    sim.device = line_.substr(7);
    return sim;
}

// The exit code, or -1 when it had to be killed or died of a signal.
int WaitFor(pid_t pid, int seconds) {
    int status = 0;
    // Time is counted in 20 ms sleeps, not read from a clock, so 25 seconds means 1250 sleeps.
    for (int waited = 0;; waited += 20) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (waited >= seconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        poll(nullptr, 0, 20);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Logs(const std::vector<Simulator>& sims) {
    std::vector<std::string> logs;
    for (const Simulator& sim : sims) logs.push_back(ReadFile(sim.log));
    return logs;
}

}  // namespace

LinesResult RunLinesSession(const Workspace& workspace, const LinesSession& session) {
    std::vector<Simulator> sims;
    for (int line = 0; line < session.lines; ++line)
        sims.push_back(StartSimulator(workspace, line, session.hostsimArgs(line)));
    std::vector<std::string> devices;
    for (const Simulator& sim : sims) devices.push_back(sim.device);
    std::string list;
    if (session.deviceList) {
        list = session.deviceList(devices);
    } else {
        for (const std::string& device : devices) list += (list.empty() ? "" : ",") + device;
    }
    const std::string journal = (workspace.root / "journal.log").string();
    WriteFile((workspace.root / "jobs.lst").string(), session.batch);
    WriteFile((workspace.root / "lines.prm").string(), "");
    std::vector<std::string> args = {"lines.prm", "@jobs.lst", "/DEVICE=" + list, "/PAUSE=0", "/LOGFILE=" + journal};
    // With no simulators the option is left out, and a session that needs a count passes it in its
    // own arguments.
    if (session.lines > 0) args.push_back("/LINES=" + std::to_string(session.lines));
    args.insert(args.end(), session.tavroArgs.begin(), session.tavroArgs.end());
    pid_t tavro = StartTavro(workspace, args);
    if (tavro < 0) throw std::runtime_error("cannot start tavro");
    // Without a callback this starts true and the loop is skipped.
    bool acted = !session.duringRun;
    for (int waited = 0; !acted && waited < session.tavroSeconds * 1000; waited += 20) {
        acted = session.duringRun(tavro, Logs(sims));
        siginfo_t info{};
        // WNOWAIT leaves the exit status for WaitFor to collect; reaping here would make its
        // waitpid fail until the limit and give -1. While tavro still runs, the call also returns
        // 0, but si_pid stays 0.
        if (waitid(P_PID, static_cast<id_t>(tavro), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == tavro)
            break;
        poll(nullptr, 0, 20);
    }
    LinesResult result;
    result.tavroExit = WaitFor(tavro, session.tavroSeconds);
    for (const Simulator& sim : sims) result.hostsimExits.push_back(WaitFor(sim.pid, 25));
    result.tavroStderr = ReadFile((workspace.root / "tavro.err").string());
    result.journal = FileExists(journal) ? ReadFile(journal) : "";
    result.hostsimLogs = Logs(sims);
    return result;
}

std::string LinesDiagnosis(const LinesResult& result) {
    std::string text = "tavro exit " + std::to_string(result.tavroExit) + ", hostsim exits";
    for (int code : result.hostsimExits) text += " " + std::to_string(code);
    return text + "\n--- tavro stderr\n" + result.tavroStderr + "--- journal\n" + result.journal;
}

std::vector<std::string> JournalRecords(const std::string& journal) {
    std::istringstream lines(journal);
    std::vector<std::string> records;
    for (std::string line; std::getline(lines, line);) {
        bool summary = line.rfind("SEN ", 0) == 0 || line.rfind("rec ", 0) == 0;
        // Text ahead of the first summary line opens a record of its own, so a count of records
        // shows it. An empty journal gives none.
        if (summary || records.empty()) records.emplace_back();
        records.back() += line + "\n";
    }
    return records;
}
