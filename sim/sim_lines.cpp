#include "sim_lines.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim_host.h"
#include "sim_log.h"
#include "sim_session.h"

namespace hostsim {
namespace {

// What the signal handler reaches: the request, and the pipe whose write end wakes the wait
// of every line at once (the signal itself interrupts the wait of one thread only).
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");
int g_stopPipe[2] = {-1, -1};

void RequestStop(int) {
    g_stopRequested = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_stopPipe[1], &byte, 1);
}

void CloseStopPipe() {
    for (int& fd : g_stopPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

using Lines = std::vector<LineSession>;

// Opens every line's link; DEVICE= lists them in line order, separated by commas.
bool OpenLines(Lines& lines, const Options& options, const SimLog& log, HostFiles& files, std::string& devices) {
    const StopSignal stop{&g_stopRequested, g_stopPipe[0]};
    for (long number = 1; number <= options.lines; ++number) {
        SimLog lineLog = log;
        lineLog.line = options.lines > 1 ? static_cast<int>(number) : 0;
        std::string device, error;
        LineSession sim = OpenLineSession(OptionsForLine(options, number), lineLog, files, stop, device, error);
        if (!sim) {
            std::fprintf(stderr, "%s%s\n", MessagePrefix(lineLog).c_str(), error.c_str());
            return false;
        }
        devices += (number > 1 ? "," : "") + device;
        lines.push_back(std::move(sim));
    }
    return true;
}

// One thread per line when there are several, sharing nothing mutable but the log's stream,
// the data sets in use (under their lock) and the stop request.
std::vector<int> RunLines(Lines& lines) {
    std::vector<int> codes(lines.size(), 0);
    if (lines.size() == 1) {
        codes[0] = RunLine(*lines[0]);
        return codes;
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lines.size(); ++i)
        threads.emplace_back([&lines, &codes, i] { codes[i] = RunLine(*lines[i]); });
    for (std::thread& t : threads) t.join();
    return codes;
}

}  // namespace

int RunSimulator(const Options& options) {
    SimLog log;
    if (!options.logFile.empty() && !OpenLog(log, options.logFile)) {
        std::perror(options.logFile.c_str());
        return 2;
    }
    if (pipe2(g_stopPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::perror("hostsim: pipe");
        CloseLog(log);
        return 1;
    }
    int exitCode = 1;
    {
        HostFiles files;  // outlives every line
        Lines lines;
        std::string devices;
        if (OpenLines(lines, options, log, files, devices)) {
            signal(SIGPIPE, SIG_IGN);
            signal(SIGINT, RequestStop);
            signal(SIGTERM, RequestStop);
            std::printf("DEVICE=%s\n", devices.c_str());
            std::fflush(stdout);
            const std::vector<int> codes = RunLines(lines);
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            exitCode = *std::max_element(codes.begin(), codes.end());
        }
    }  // the lines' links close here, a line without a device's with them
    CloseStopPipe();
    CloseLog(log);
    return exitCode;
}

}  // namespace hostsim
