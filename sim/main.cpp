#include <cstdio>
#include <string>

#include "sim_options.h"
#include "sim_session.h"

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
    return hostsim::RunSimulator(options);
}
