// How long a frame wait gives the host: a screen that came out wrong is asked for
// again once its paint has settled, a host that says nothing gets TIMEOUT=, and a
// screen painted in two bursts is waited for.  The real tavro against a peer that
// holds the other end of a pseudo-terminal and writes exactly the screens of the
// case, and against tavro-hostsim for whole files.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kOpeningScreen = "\x1b[H\x1b[2JCaaa\x1b[24;76H";
constexpr const char* kFirstPrompt = "\x1b[H\x1b[2JBaabaaa\x1b[1;5H";
constexpr const char* kClosingScreen = "\x1b[H\x1b[2JCc INW0001I FILE TRANSFER COMPLETE\x1b[24;76H";
constexpr const char* kRedisplay = "\x1br";

struct AnswerCase {
    const char* name;
    std::string answer;        // what the host paints after the first screen's acknowledgement
    double redisplayAfterAtLeast, redisplayAfterAtMost;   // seconds from that answer
    bool countsAsRetry;        // the REDISPLAY asks again for a frame that came wrong
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class HostAnswer : public testing::TestWithParam<AnswerCase> {};

// An empty upload with ERRORCHECK=CRC: command, first screen, the case's answer
// until tavro presses REDISPLAY, the first prompt, the empty frame, the closing screen.
TEST_P(HostAnswer, RedisplayComesWhenTheAnswerCallsForIt) {
    const AnswerCase& c = GetParam();
    Workspace workspace;
    WriteFile((workspace.root / "t.prm").string(), "");
    WriteFile(workspace.PcPath("a"), "");
    Pty pty;
    std::vector<std::string> args = {"t.prm", "/DEVICE=" + pty.path, "/PAUSE=0", "/TIMEOUT=5,3", "/ERRORCHECK=CRC",
                                     "PUT", "pc/a", "A"};
    pid_t pid = StartTavro(workspace, args);
    ASSERT_GT(pid, 0);

    std::string received;
    int enters = 0;
    std::optional<Clock::time_point> answered, redisplayed;
    const auto start = Clock::now();
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - start < std::chrono::seconds(40)) {
        pollfd ready{pty.master, POLLIN, 0};
        if (poll(&ready, 1, 20) != 1 || !(ready.revents & POLLIN)) continue;
        char chunk[4096];
        ssize_t n = read(pty.master, chunk, sizeof chunk);
        for (ssize_t i = 0; i < n; ++i) {
            received += chunk[i];
            if (answered && !redisplayed && received.ends_with(kRedisplay)) {
                redisplayed = Clock::now();
                pty.Write(kFirstPrompt);
            }
            if (chunk[i] != '\r') continue;
            ++enters;
            if (enters == 1) pty.Write(kOpeningScreen);
            if (enters == 2) {
                pty.Write(c.answer);
                answered = Clock::now();
            }
            if (enters == 3) pty.Write(kClosingScreen);
        }
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string err = ReadFile((workspace.root / "tavro.err").string());
    ASSERT_NE(done, 0) << "tavro still running after 40 s\n" << err;
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    ASSERT_TRUE(redisplayed.has_value()) << err;
    const double after = std::chrono::duration<double>(*redisplayed - *answered).count();
    EXPECT_GE(after, c.redisplayAfterAtLeast);
    EXPECT_LE(after, c.redisplayAfterAtMost);
    // Without a terminal a retry has no line of its own: the summary counts it.
    EXPECT_EQ(err.find(", 1 retry; host: ") != std::string::npos, c.countsAsRetry) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HostAnswer,
    testing::Values(
        // The prompt's sequence character came out wrong: asked for again once the line is quiet.
        AnswerCase{"damaged_prompt", "\x1b[H\x1b[2JBaaXaaa\x1b[1;5H", 0.09, 3.0, true},
        // The letter of the frame came out wrong: the same.
        AnswerCase{"damaged_frame_letter", "\x1b[H\x1b[2J?aabaaa\x1b[1;5H", 0.09, 3.0, true},
        // Nothing after the key: a slow host, which gets TIMEOUT=.
        AnswerCase{"silent_host", "", 4.9, 8.0, false},
        // The first screen painted again, as it was: no answer to the key, TIMEOUT= as well.
        AnswerCase{"repaint_of_the_seen_screen", kOpeningScreen, 4.9, 8.0, false}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// One file each way; it must arrive unchanged.
std::vector<SessionResult> BothWays(const std::string& bytes, const Session& base) {
    std::vector<SessionResult> results;
    for (bool up : {true, false}) {
        SCOPED_TRACE(up ? "up" : "down");
        Workspace workspace;
        Session session = base;
        const std::string pcFile = workspace.PcPath("file.dat");
        WriteFile(up ? pcFile : workspace.HostPath("FILE.DAT"), bytes);
        session.transfer = {up ? "PUT" : "GET", Workspace::PcArg("file.dat"), "FILE.DAT"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
        EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
        EXPECT_TRUE(ReadFile(up ? workspace.HostPath("FILE.DAT") : pcFile) == bytes) << "contents differ";
        results.push_back(result);
    }
    return results;
}

struct RedisplayDelay {
    double seconds;       // from the simulator's last byte sent to the REDISPLAY it received
    std::string before;   // the log up to it, for the failure message
};

std::vector<RedisplayDelay> RedisplayDelays(const std::string& log) {
    static const std::regex kTime(R"re("t":([0-9.]+),"ev":"(tx|key)"(,"key":"REDISPLAY")?)re");
    std::vector<RedisplayDelay> delays;
    double lastSent = 0;
    size_t lastSentAt = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kTime); it != std::sregex_iterator(); ++it) {
        double t = std::stod((*it)[1]);
        auto at = static_cast<size_t>(it->position());
        if ((*it)[2] == "tx") {
            lastSent = t;
            lastSentAt = at;
        } else if ((*it)[3].matched) {
            size_t from = log.rfind("\n", lastSentAt > 2000 ? lastSentAt - 2000 : 0);
            delays.push_back({t - lastSent, log.substr(from == std::string::npos ? 0 : from, at + 60 - from)});
        }
    }
    return delays;
}

// A converter that paints every screen in two bursts 1.5 s apart, fifteen times the
// settle time: no screen is asked for again.
TEST(AnswerWait, ScreensInTwoBurstsAreWaitedFor) {
    Session session;
    session.hostsimArgs = {"--split-paint", "1500"};
    for (const SessionResult& result : BothWays(RandomBytes(6000, 31), session)) {
        EXPECT_GT(CountLogEvents(result.hostsimLog, {"\"kind\":\"split-paint\""}), 3);
        EXPECT_EQ(CountLogEvents(result.hostsimLog, {"\"key\":\"REDISPLAY\""}), 0);
    }
}

// Damage both ways: every screen that came out wrong is asked for again soon after
// the line fell quiet, never after TIMEOUT='s 20 seconds.
TEST(AnswerWait, DamagedScreensAreAskedForAgainWithoutTheTimeOut) {
    Session session;
    session.hostsimArgs = {"--damage-up", "0.0005", "--damage-down", "0.0005", "--seed", "3"};
    session.tavroArgs = {"/TIMEOUT=20,3", "/MAXRETRIES=0"};
    session.trace = true;
    int early = 0;
    for (const SessionResult& result : BothWays(RandomBytes(60000, 32), session)) {
        for (const RedisplayDelay& delay : RedisplayDelays(result.hostsimLog))
            EXPECT_LT(delay.seconds, 5.0) << delay.before;
        size_t at = 0;
        while ((at = result.trace.find("The host's answer shows no frame after", at)) != std::string::npos) {
            ++early;
            ++at;
        }
    }
    EXPECT_GT(early, 0) << "the seed damages at least one screen";
}

}  // namespace
