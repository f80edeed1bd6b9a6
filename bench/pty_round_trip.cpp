// The floor of a think time on this machine: one character through a
// pseudo-terminal to a process that echoes it and back, between two processes
// that do nothing else, 2 ms apart.  Prints the median and the 95th percentile
// in milliseconds: "median p95".
// Usage: tavro_pty_round_trip [trips]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int OpenMaster() {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    return master;
}

[[noreturn]] void Echo(const char* slaveName) {
    int slave = open(slaveName, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) _exit(1);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    char c;
    while (read(slave, &c, 1) == 1) {
        if (write(slave, &c, 1) != 1) break;
    }
    _exit(0);
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int trips = argc > 1 ? std::atoi(argv[1]) : 500;
    int master = OpenMaster();
    if (master < 0 || trips <= 0) {
        std::perror("tavro_pty_round_trip");
        return 1;
    }
    pid_t child = fork();
    if (child == 0) Echo(ptsname(master));
    std::vector<double> times;
    char c = 'x';
    poll(nullptr, 0, 100);   // the echoing process is ready
    for (int i = 0; i < trips; ++i) {
        poll(nullptr, 0, 2);
        auto start = std::chrono::steady_clock::now();
        pollfd line{master, POLLIN, 0};
        if (write(master, &c, 1) != 1 || poll(&line, 1, 1000) != 1 || read(master, &c, 1) != 1) break;
        times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (times.size() != static_cast<size_t>(trips)) {
        std::fprintf(stderr, "tavro_pty_round_trip: the echo stopped after %zu trips\n", times.size());
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %.3f\n", times[times.size() / 2], times[times.size() * 95 / 100]);
    return 0;
}
