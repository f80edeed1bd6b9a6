// Running the simulator binary on several lines from a test, with the real tavro (or the
// test itself) on the other end of each line.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace linestest {

// A scratch directory: host/ for the host's files, pc/ for tavro's; removed at the end.
struct Scratch {
    std::string root;
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string Host(const std::string& name) const { return root + "/host/" + name; }
    std::string Pc(const std::string& name) const { return root + "/pc/" + name; }
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
std::string PatternBytes(std::size_t count, unsigned seed);

struct SimRun {
    pid_t pid = -1;
    std::vector<std::string> devices;  // the DEVICE= entries, in line order
    std::string log;                   // path of its JSON lines log
    std::string err;                   // path of its stderr
};

// Starts tavro-hostsim with --host-dir, --log and --idle of the scratch directory and the
// given arguments; reads its DEVICE= line.
SimRun StartSim(const Scratch& scratch, const std::vector<std::string>& args);
// Starts tavro in the scratch directory on one device: tavro <empty prm> /DEVICE= /PAUSE=0 ...
// with its stderr in tavro-<tag>.err.
pid_t StartTavro(const Scratch& scratch, const std::string& device, const std::vector<std::string>& args,
                 const std::string& tag);
// The exit code, or -1 when the process had to be killed after the given seconds.
int WaitExit(pid_t pid, int seconds);
int CountLines(const std::string& text, const std::vector<std::string>& fragments);

}  // namespace linestest
