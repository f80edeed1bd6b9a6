/*
 * Turns the command line into options, answers help and version requests, and checks the host
 * directory before RunSimulator takes over and supplies the exit status. Bad options or a bad
 * directory exit with 2.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim_options.h"
#include "sim_lines.h"

int main(int argc, char** argv) {
    hostsim::Options options;
    std::string error;
    if (!hostsim::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tavro-hostsim: %s\n%s", error.c_str(), hostsim::UsageText());
        return 2;
    }
    if (options.help) {
        std::fputs(hostsim::UsageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("tavro-hostsim %s\n", TAVRO_HOSTSIM_VERSION);
        return 0;
    }
    struct stat st {};
    // The result is kept because errno explains a failure only when stat itself failed.
    const bool found = stat(options.host.hostDir.c_str(), &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tavro-hostsim: host directory %s: %s\n", options.host.hostDir.c_str(),
                     found ? "not a directory" : std::strerror(errno));
        return 2;
    }
    return hostsim::RunSimulator(options);
}
