// One line of the simulator: its link, the converter (keys, echo, painting, faults) and the
// host session behind it, driven by one poll() loop that never spins.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "sim_host.h"
#include "sim_log.h"
#include "sim_options.h"

namespace hostsim {

struct Simulator;
// The owner of a line; releasing it closes the line's link.
struct SimulatorDeleter {
    void operator()(Simulator* sim) const;
};
using LineSession = std::unique_ptr<Simulator, SimulatorDeleter>;

// What ends every line at once: the request, and a descriptor that turns readable when it is
// made, so that a line's wait ends however long it was to be.
struct StopSignal {
    const std::atomic<bool>* requested = nullptr;
    int fd = -1;
};

// A line with its own options and log handle, over the data sets that all lines' hosts share;
// its link is open and device holds its DEVICE= entry. Null with a message when the link
// cannot be made.
LineSession OpenLineSession(const Options& options, const SimLog& log, HostFiles& files, StopSignal stop,
                            std::string& device, std::string& error);
// Serves the line's sessions; returns its exit code (0, 1).
int RunLine(Simulator& sim);

}  // namespace hostsim
