// A refused input ends in FatalError, whose ERROR box the console prints to
// stderr when stdout is not a terminal: for a fuzzer that is millions of lines.
// libFuzzer parses its flags after LLVMFuzzerInitialize, so a target adds
// -close_fd_mask=2 there; libFuzzer keeps its own copy of stderr for its reports
// and the sanitizers'.  A -close_fd_mask given on the command line still wins.
#pragma once
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments;
    static char quiet[] = "-close_fd_mask=2";
    arguments.assign(*argv, *argv + *argc);
    for (char* argument : arguments)
        if (std::strncmp(argument, "-close_fd_mask=", 15) == 0) return 0;
    arguments.insert(arguments.begin() + 1, quiet);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
    return 0;
}
