// Runs on several lines: one tavro-hostsim per line, each on its own pseudo-terminal,
// all over the workspace's one host directory, so that a fault can be given to one
// line alone; tavro gets the lines as DEVICE='s list.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"

struct LinesSession {
    int lines = 3;
    // The simulator's options beyond --link pty, --host-dir, --log and --idle, by line from 0.
    std::function<std::vector<std::string>(int line)> hostsimArgs = [](int) { return std::vector<std::string>{}; };
    // DEVICE='s entries as tavro is given them, from the simulators' devices; by
    // default those devices in line order.
    std::function<std::string(const std::vector<std::string>& devices)> deviceList;
    // Beyond /DEVICE=, /PAUSE=0, /LOGFILE= and /LINES= (the simulators' count, when any).
    std::vector<std::string> tavroArgs;
    std::string batch;                     // the batch file's text
    // Called with tavro's process id and the simulators' logs, every 20 ms while tavro
    // runs, until it returns true.
    std::function<bool(pid_t tavro, const std::vector<std::string>& logs)> duringRun;
    int tavroSeconds = 90;
};

struct LinesResult {
    int tavroExit = -1;                    // -1: killed after its time limit, or by a signal
    std::string tavroStderr;
    std::string journal;
    std::vector<std::string> hostsimLogs;  // by line
    std::vector<int> hostsimExits;
};

LinesResult RunLinesSession(const Workspace& workspace, const LinesSession& session);
// Both programs' ends and tavro's stderr and journal, for a failed expectation.
std::string LinesDiagnosis(const LinesResult& result);
// The journal's records: each summary line with the lines after it that belong to it.
std::vector<std::string> JournalRecords(const std::string& journal);
