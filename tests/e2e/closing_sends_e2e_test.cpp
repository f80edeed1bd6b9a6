// SIGTERM while the converter holds the line with XOFF: the real tavro against a
// peer that holds the other end of a pseudo-terminal, answers the host command and
// the first screen, and stops the line with a lone XOFF in the middle of the first
// frame.  What is left to send (CANCEL, a 78-byte POSTAMBLE) gets one short bound
// in all, a second signal ends the run at once, and a line that drains again takes
// everything that was left.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
const std::string kPostamble(78, 'P');

struct SignalCase {
    const char* name;
    int secondSignalAfterMs;   // 0: none
    int xonAfterMs;            // 0: the XOFF stays
    double boundSeconds;       // from the first signal to the end of the run; a drained
                               // line sends the postamble bytewise, about 20 s
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class ClosingSends : public testing::TestWithParam<SignalCase> {};

TEST_P(ClosingSends, SigtermUnderXoffEndsTheRunWithinItsBound) {
    const SignalCase& c = GetParam();
    Workspace workspace;
    WriteFile((workspace.root / "t.prm").string(), "");
    WriteFile(workspace.PcPath("a"), RandomBytes(20000, 31));
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string path = ptsname(master);
    int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    // A send limit of a minute: only the signal ends this run early.
    std::vector<std::string> args = {"t.prm", "/DEVICE=" + path,
                                     "/PAUSE=0", "/TIMEOUT=30,2", "/RETURNCODES=3,7", "/ERRORCHECK=CRC",
                                     "/POSTAMBLE=" + kPostamble, "PUT", "pc/a", "A"};
    pid_t pid = StartTavro(workspace, args);
    ASSERT_GT(pid, 0);

    std::string received;
    int enters = 0;
    Clock::time_point xoffAt{}, firstSignal{}, ended{};
    bool signalled = false, secondSent = false, xonSent = false;
    int status = 0;
    pid_t done = 0;
    auto start = Clock::now();
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - start < std::chrono::seconds(240)) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 20) == 1 && (ready.revents & POLLIN)) {
            char chunk[4096];
            ssize_t n = read(master, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i) {
                received += chunk[i];
                if (chunk[i] != '\r' || ++enters > 2) continue;
                if (enters == 1) {
                    (void)!write(master, kOpeningScreen, std::string(kOpeningScreen).size());
                } else {
                    // The first prompt, and the line stopped before the frame is typed.
                    std::string stop = std::string(kFirstPrompt) + "\x13";
                    (void)!write(master, stop.data(), stop.size());
                    xoffAt = Clock::now();
                }
            }
        }
        auto now = Clock::now();
        if (xoffAt != Clock::time_point{} && !signalled && now - xoffAt > std::chrono::milliseconds(800)) {
            kill(pid, SIGTERM);
            signalled = true;
            firstSignal = now;
        }
        if (signalled && c.secondSignalAfterMs && !secondSent &&
            now - firstSignal > std::chrono::milliseconds(c.secondSignalAfterMs)) {
            kill(pid, SIGTERM);
            secondSent = true;
        }
        if (signalled && c.xonAfterMs && !xonSent && now - firstSignal > std::chrono::milliseconds(c.xonAfterMs)) {
            (void)!write(master, "\x11", 1);
            xonSent = true;
        }
    }
    ended = Clock::now();
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pollfd rest{master, POLLIN, 0};
    while (poll(&rest, 1, 100) == 1 && (rest.revents & POLLIN)) {
        char chunk[4096];
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        received.append(chunk, static_cast<size_t>(n));
    }
    close(slave);
    close(master);
    ASSERT_NE(done, 0) << "tavro still running";
    ASSERT_TRUE(signalled);
    std::string err = ReadFile((workspace.root / "tavro.err").string());
    double seconds = std::chrono::duration<double>(ended - firstSignal).count();
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 7) << err;
    EXPECT_NE(err.find("Transfer ABORTED by user."), std::string::npos) << err;
    EXPECT_LT(seconds, c.boundSeconds) << err;
    // A line that drains again takes what was left: CANCEL, then the whole postamble.
    bool drained = c.xonAfterMs != 0;
    EXPECT_EQ(received.ends_with("\x1b" "2" + kPostamble), drained)
        << testing::PrintToString(received.substr(received.size() > 100 ? received.size() - 100 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ClosingSends,
    testing::Values(SignalCase{"one_signal_the_xoff_stays", 0, 0, 20.0},
                    SignalCase{"a_second_signal_ends_at_once", 1000, 0, 4.0},
                    SignalCase{"the_line_drains_again", 0, 1000, 40.0}),
    [](const testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

}  // namespace
