// One run of the simulator: the link, the converter (keys, echo, painting, faults) and the
// host, driven by one poll() loop that never spins.
#pragma once

#include "sim_options.h"

namespace hostsim {

// Serves the sessions that the options ask for; returns the exit code (0, 1).
int RunSimulator(const Options& options);

}  // namespace hostsim
