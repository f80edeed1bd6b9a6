// ESC told apart from key sequences; signals and injected ESC through the
// self-pipe; a real pseudo-terminal as stdin.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "console/keyboard.h"
#include "core/run_state.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

// Lies outside 0 to 255, so it can't clash with a byte in a case's events.
constexpr int kExpire = -1;

struct KeyEvent {
    int byte;   // kExpire: no byte arrived until this time
    uint32_t ms;
};

// The keys a case expects are in order and leave out kKeyNone, so a case fixes which keys come
// out, not which event gave them.
struct DecoderCase {
    const char* name;
    std::vector<KeyEvent> events;
    std::vector<int> keys;
};

class KeyDecoderTest : public testing::TestWithParam<DecoderCase> {};

// Plays the events into one decoder with the times they carry, so no case has to sleep. An event
// gives at most one key.
TEST_P(KeyDecoderTest, Keys) {
    const DecoderCase& c = GetParam();
    KeyDecoder decoder;
    std::vector<int> keys;
    for (const KeyEvent& event : c.events) {
        int key = event.byte == kExpire ? KeyDecoderExpire(decoder, event.ms)
                                        : KeyDecoderFeed(decoder, static_cast<uint8_t>(event.byte), event.ms);
        if (key != kKeyNone) keys.push_back(key);
    }
    EXPECT_EQ(c.keys, keys);
}

constexpr int E = kKeyEscape;
constexpr int O = kKeyOther;

// A byte joins a pending ESC only within the 50 ms gap: 'x' at 10 makes one other key, but 'x' at
// 60 ends a lone ESC, and that feed returns the ESC alone. In the wrap case the time from
// 0xFFFFFFF0 to 5 is 21 ms in unsigned 32-bit arithmetic, so the sequence still holds together.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDecoderTest,
    testing::Values(
        DecoderCase{"LoneEscape", {{27, 0}, {kExpire, 49}, {kExpire, 50}}, {E}},
        DecoderCase{"ArrowKey", {{27, 0}, {'[', 1}, {'A', 2}, {kExpire, 200}}, {O}},
        DecoderCase{"FunctionKeySs3", {{27, 0}, {'O', 1}, {'P', 1}, {kExpire, 200}}, {O}},
        DecoderCase{"FunctionKeyCsi", {{27, 0}, {'[', 0}, {'1', 0}, {'5', 0}, {'~', 0}, {kExpire, 90}}, {O}},
        DecoderCase{"AltKey", {{27, 0}, {'x', 10}, {kExpire, 90}}, {O}},
        DecoderCase{"PlainKey", {{'a', 0}}, {O}},
        DecoderCase{"ByteAfterTheGapEndsALoneEscape", {{27, 0}, {'x', 60}}, {E}},
        DecoderCase{"TwoQuickEscapes", {{27, 0}, {27, 10}, {kExpire, 70}}, {E, E}},
        DecoderCase{"UnfinishedSequenceTimesOut", {{27, 0}, {'[', 5}, {kExpire, 54}, {kExpire, 55}}, {O}},
        DecoderCase{"EscapeThenArrow", {{27, 0}, {kExpire, 50}, {27, 100}, {'[', 101}, {'B', 102}}, {E, O}},
        DecoderCase{"ArrowThenEscape", {{27, 0}, {'[', 1}, {'C', 1}, {27, 300}, {kExpire, 350}}, {O, E}},
        DecoderCase{"MillisecondCounterWraps", {{27, 0xFFFFFFF0u}, {'[', 5}, {'A', 6}}, {O}}),
    [](const testing::TestParamInfo<DecoderCase>& param) { return std::string(param.param.name); });

TEST(KeyDecoder, WaitIsTheRestOfTheGap) {
    KeyDecoder decoder;
    // With nothing pending the wait is -1, which poll takes as no time limit.
    EXPECT_EQ(-1, KeyDecoderWaitMs(decoder, 0));
    KeyDecoderFeed(decoder, 27, 100);
    // The ESC came at 100, so its gap ends at 150 and 40 ms are left at 110. At 170 the result
    // stops at 0, since a negative wait would mean no limit.
    EXPECT_EQ(40, KeyDecoderWaitMs(decoder, 110));
    EXPECT_EQ(0, KeyDecoderWaitMs(decoder, 170));
}

// With the default timeout of 0 it only looks and returns at once. A timeout, an error or a
// hang-up without input all give false.
bool Readable(int fd, int timeoutMs = 0) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) == 1 && (ready.revents & POLLIN);
}

class EndingSignalTest : public testing::TestWithParam<int>, protected TestRun {
protected:
    void TearDown() override { KeyboardStop(); }
};

TEST_P(EndingSignalTest, CountsAsEscape) {
    // Has to come before raise: the default action of these three signals would end the test
    // process.
    KeyboardStart();
    ASSERT_GE(KeyboardWakeFd(), 0);
    EXPECT_FALSE(Readable(KeyboardWakeFd()));
    // raise returns only after the handler has run, so the wake descriptor can be checked without
    // waiting.
    ASSERT_EQ(0, raise(GetParam()));
    EXPECT_TRUE(Readable(KeyboardWakeFd()));
    // Caught by hand instead of with EXPECT_THROW because the message is compared as well.
    try {
        CheckKeyboard();
        ADD_FAILURE() << "no abort";
    } catch (const FatalUnwind& unwind) {
        EXPECT_EQ("Transfer ABORTED by user.", unwind.message);
    }
    // One signal is one ESC: the later waits of the ending run are not woken again.
    EXPECT_FALSE(Readable(KeyboardWakeFd()));
    EXPECT_EQ(kKeyNone, PollKey());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& each) {
                             // Whatever is not SIGINT or SIGTERM is named SIGHUP, so another
                             // signal in the list needs its own branch here: test names must be
                             // unique.
                             return std::string(each.param == SIGINT ? "SIGINT" : each.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

TEST(Keyboard, InjectedEscapeWakesAndAborts) {
    TestRun run;
    run.InjectEscape();
    ASSERT_GE(KeyboardWakeFd(), 0);
    EXPECT_TRUE(Readable(KeyboardWakeFd()));
    EXPECT_THROW(run.CheckKeyboard(), FatalUnwind);
    // The abort used up the injected ESC, so it is not reported a second time.
    EXPECT_EQ(kKeyNone, run.PollKey());
}

// A pseudo-terminal stands in for the user's terminal on stdin.
class PtyKeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        // The slave side can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pair
        // from becoming the test's controlling terminal.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(0, grantpt(master));
        ASSERT_EQ(0, unlockpt(master));
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        // Saved before dup2 replaces descriptor 0, so that TearDown can put the real stdin back.
        savedStdin = dup(STDIN_FILENO);
        ASSERT_EQ(STDIN_FILENO, dup2(slave, STDIN_FILENO));
    }
    void TearDown() override {
        // Comes first, while stdin is still the slave, so that the mode is restored on the
        // pseudo-terminal and not on the real stdin.
        KeyboardStop(keyboard);
        dup2(savedStdin, STDIN_FILENO);
        close(savedStdin);
        close(slave);
        close(master);
    }
    // What is written to the master arrives as input on the slave. Without a newline it becomes
    // readable only once line mode is off, so KeyboardStart must have run. The wait keeps a
    // following PollKey from looking too early.
    void Type(const char* bytes) {
        ASSERT_EQ(static_cast<ssize_t>(strlen(bytes)), write(master, bytes, strlen(bytes)));
        ASSERT_TRUE(Readable(STDIN_FILENO, 2000));
    }
    int master = -1, slave = -1, savedStdin = -1;
    Keyboard keyboard;
};

TEST_F(PtyKeyboardTest, TellsEscapeFromAnArrowKeyAndRestoresTheMode) {
    KeyboardStart(keyboard);
    ASSERT_EQ(STDIN_FILENO, KeyboardFd(keyboard));
    termios mode;
    ASSERT_EQ(0, tcgetattr(slave, &mode));
    EXPECT_EQ(0u, mode.c_lflag & (ICANON | ECHO));
    // ISIG stays on, so Ctrl-C still raises SIGINT instead of arriving as a byte.
    EXPECT_NE(0u, mode.c_lflag & ISIG);

    EXPECT_EQ(kKeyNone, PollKey(keyboard));
    Type("\x1b[A");
    EXPECT_EQ(kKeyOther, PollKey(keyboard));
    // Nothing may be left of the arrow key: its three bytes make one key.
    EXPECT_EQ(kKeyNone, PollKey(keyboard));
    Type("\x1b");
    // One PollKey call has to settle the lone ESC, as the test makes no expiry step of its own.
    EXPECT_EQ(kKeyEscape, PollKey(keyboard));
    Type("q");
    EXPECT_EQ(kKeyOther, PollKey(keyboard));

    KeyboardStop(keyboard);
    // The mode belongs to the terminal, not to a descriptor, so the slave shows what was set
    // through stdin.
    ASSERT_EQ(0, tcgetattr(slave, &mode));
    EXPECT_NE(0u, mode.c_lflag & ICANON);
}

}  // namespace
