// The real tavro against a peer that holds the other end of a pseudo-terminal
// and writes exactly what the case needs: the opening screen, then a lone XOFF,
// or a status-line clock every half second over a host that never answers.
// Each run ends within its bound with the message and the exit code, CANCEL
// where the line lets it through, and the line's settings as they were.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kOpeningScreen = "\x1b[H\x1b[2JCaaa\x1b[24;76H";
constexpr const char* kFirstPrompt = "\x1b[H\x1b[2JBaabaaa\x1b[1;5H";
constexpr const char* kStatusClock = "\x1b" "7\x1b[25;71H12:00:01\x1b" "8";

struct PeerCase {
    const char* name;
    std::vector<std::string> settings;   // beyond the common ones
    bool xoffAfterPrompt;                // else: the clock, and no prompt
    bool cancelArrives;
    int boundSeconds;                    // generous; the run itself takes about 10
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

class HostilePeer : public testing::TestWithParam<PeerCase> {};

TEST_P(HostilePeer, TheRunEndsCleanlyWithinItsBound) {
    const PeerCase& c = GetParam();
    Workspace workspace;
    WriteFile((workspace.root / "t.prm").string(), "");
    WriteFile(workspace.PcPath("a"), RandomBytes(5000, 91));
    Pty pty(false);   // the test reads the line's settings before tavro sets them
    // Raw before the run, so that nothing the peer writes after it comes back as echo.
    termios before{};
    tcgetattr(pty.slave, &before);
    cfmakeraw(&before);
    tcsetattr(pty.slave, TCSANOW, &before);
    tcgetattr(pty.slave, &before);

    std::vector<std::string> args = {"t.prm", "/DEVICE=" + pty.path,
                                     "/PAUSE=0", "/TIMEOUT=5,1", "/RETURNCODES=3,7", "/ERRORCHECK=CRC"};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    for (const char* a : {"PUT", "pc/a", "A"}) args.emplace_back(a);
    pid_t pid = StartTavro(workspace, args);
    ASSERT_GT(pid, 0);

    // The host side: the command's ENTER gets the opening screen, its
    // acknowledgement the case's answer; the clock ticks from then on.
    std::string received;
    int enters = 0;
    bool clock = false;
    auto start = Clock::now();
    auto nextTick = start;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - start < std::chrono::seconds(c.boundSeconds)) {
        pollfd ready{pty.master, POLLIN, 0};
        if (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN)) {
            char chunk[4096];
            ssize_t n = read(pty.master, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i) {
                received += chunk[i];
                if (chunk[i] != '\r' || ++enters > 2) continue;
                if (enters == 1) pty.Write(kOpeningScreen);
                else if (c.xoffAfterPrompt) pty.Write(std::string(kFirstPrompt) + "\x13");
                else clock = true;
            }
        }
        if (clock && Clock::now() >= nextTick) {
            pty.Write(kStatusClock);
            nextTick = Clock::now() + std::chrono::milliseconds(500);
        }
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "tavro still running after " << c.boundSeconds << " s";
    }
    pollfd rest{pty.master, POLLIN, 0};
    while (poll(&rest, 1, 100) == 1 && (rest.revents & POLLIN)) {
        char chunk[4096];
        ssize_t n = read(pty.master, chunk, sizeof chunk);
        if (n <= 0) break;
        received.append(chunk, static_cast<size_t>(n));
    }
    std::string err = ReadFile((workspace.root / "tavro.err").string());
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 7) << err;
    EXPECT_NE(err.find("Timeout limit reached while waiting for frame."), std::string::npos) << err;
    if (c.xoffAfterPrompt) {
        EXPECT_NE(err.find("output stopped by flow control"), std::string::npos) << err;
    }
    EXPECT_EQ(received.ends_with("\x1b" "2"), c.cancelArrives) << testing::PrintToString(received.substr(received.size() > 40 ? received.size() - 40 : 0));
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(SameSettings(before, after)) << "the line's settings are put back";
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HostilePeer,
    testing::Values(PeerCase{"lone_XOFF", {}, true, false, 60},
                    PeerCase{"status_clock_every_half_second", {}, false, true, 60},
                    PeerCase{"status_clock_FRAMETIMEOUT_6", {"/FRAMETIMEOUT=6"}, false, true, 60}),
    [](const testing::TestParamInfo<PeerCase>& param) { return std::string(param.param.name); });

}  // namespace
