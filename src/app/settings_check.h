// What "tavro --check" prints: every setting's value in force and where it came
// from, then the error that ended the reading, what a run would add on stderr,
// and the exit code a run would end with.
#pragma once
#include <optional>
#include <string>

#include "app/command_line.h"
#include "core/run_state.h"
#include "core/settings.h"

struct SettingsCheck {
    const Settings& settings;
    const CommandLine& commandLine;
    const RunState& runState;          // the reasons and advice a run would print
    std::optional<std::string> error;  // the message that ended the reading
    int exitCode;                      // what a run would end with
};

std::string SettingsCheckReport(const SettingsCheck& check);
