// What "tavro --check" prints: every setting's value in force and where it came
// from, then the error that ended the reading, what a run would add on stderr,
// and the exit code a run would end with.
#pragma once
#include <optional>
#include <string>

#include "app/command_line.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace tavro {

struct SettingsCheck {
    const Settings& settings;
    const CommandLine& commandLine;
    const RunState& runState;          // the reasons and advice a run would print
    std::optional<std::string> error;  // the message that ended the reading
    int exitCode;                      // what a run would end with
};

std::string SettingsCheckReport(const SettingsCheck& check);

struct Run;

// DEVICE='s list read as a run reads it before it opens a line: a fault of the
// list for several lines ends the reading with the run's message.
void CheckLines(const Settings& settings);

// The transfers a run would take, checked as the run checks them before it asks the
// host for anything: the batch file opened and each of its lines read, each PC file
// opened for reading (an upload) or found writable (a download).  A failure ends the
// reading with the run's message.  Without a direction there is nothing to check.
void CheckTransferJobs(Run& run);

}  // namespace tavro
