// The simulator's run: one line, or several served at once over one host directory, each
// line in a thread of its own.
#pragma once

#include "sim_options.h"

namespace hostsim {

// Serves the lines and sessions that the options ask for; returns the exit code (0, 1, 2).
int RunSimulator(const Options& options);

}  // namespace hostsim
