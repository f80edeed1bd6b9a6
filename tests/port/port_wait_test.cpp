// The wait contract shared by the drivers, the keyboard during waits and
// blocked sends, and the link's end; shown on the LOCAL driver over a pty.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/link_fixtures.h"
#include "port/port_driver.h"
#include "port/port.h"
#include "port/port_link.h"

using namespace tavro;

namespace {

constexpr const char* kAborted = "Transfer ABORTED by user.";
constexpr uint8_t kUntouched = 0xAA;

class PortWait : public LinkFixture {
protected:
    void SetUp() override {
        settings.device = peer.path;
        LocalPortDriver.OpenPort(port);
        std::memset(receiveBuffer.bytes, kUntouched, sizeof receiveBuffer.bytes);
    }
    void TearDown() override { KeyboardStop(); }
    // Waits until the driver's device has taken in everything the peer wrote.
    void LetArrive() const {
        pollfd ready{portLink.line.fd, POLLIN, 0};
        poll(&ready, 1, 1000);
        poll(nullptr, 0, 100);
    }
    bool Wait(uint16_t count, uint16_t seconds) {
        return LocalPortDriver.WaitForBytes(port, receiveBuffer, count, seconds);
    }
    void Send(const std::string& bytes) {
        LocalPortDriver.SendBytes(port, static_cast<uint16_t>(bytes.size()),
                                  reinterpret_cast<const uint8_t*>(bytes.data()), "TEST");
    }
    void HoldBack() {
        peer.Write("\x13M");
        ASSERT_TRUE(Wait(1, 2));
        receiveBuffer.held = 0;
    }
    PtyPeer peer;
};

TEST_F(PortWait, EnoughHeldAlreadyReturnsAtOnceWithoutReading) {
    std::memcpy(receiveBuffer.bytes, "12345", 5);
    receiveBuffer.held = 5;
    peer.Write("xyz");
    LetArrive();
    EXPECT_TRUE(Wait(3, 5));
    EXPECT_EQ(receiveBuffer.examined, 3);
    EXPECT_EQ(receiveBuffer.held, 5);
    EXPECT_EQ(receiveBuffer.bytes[5], kUntouched) << "nothing read, nothing stored";
}

TEST_F(PortWait, SuccessStoresTheTerminatingZero) {
    peer.Write("abcd");
    EXPECT_TRUE(Wait(3, 2));
    EXPECT_GE(receiveBuffer.held, 3);
    EXPECT_EQ(receiveBuffer.examined, 3);
    EXPECT_EQ(receiveBuffer.bytes[receiveBuffer.held], 0);
}

TEST_F(PortWait, ZeroSecondsMakesOneReadAndNeverFillsBeyondTheRoom) {
    std::string sent;
    for (int i = 0; i < 1500; ++i) sent += static_cast<char>('A' + i % 26);
    peer.Write(sent);
    LetArrive();
    EXPECT_TRUE(Wait(1000, 0));
    EXPECT_EQ(receiveBuffer.held, 1000);
    EXPECT_EQ(receiveBuffer.examined, 1000);
    EXPECT_EQ(receiveBuffer.bytes[1000], 0);
    EXPECT_EQ(HeldBytes(), sent.substr(0, 1000));

    // Full: a wait for more cannot read and times out.
    EXPECT_FALSE(Wait(1001, 0));
    EXPECT_EQ(receiveBuffer.examined, 1000);

    receiveBuffer.held = 0;
    std::memset(receiveBuffer.bytes, kUntouched, sizeof receiveBuffer.bytes);
    EXPECT_FALSE(Wait(1000, 0));
    EXPECT_EQ(receiveBuffer.held, 500);
    EXPECT_EQ(receiveBuffer.examined, 500);
    EXPECT_EQ(receiveBuffer.bytes[500], kUntouched) << "no zero on the time-out path";
    EXPECT_EQ(HeldBytes(), sent.substr(1000));
}

TEST_F(PortWait, NothingArrivingTimesOutWithWhatIsHeld) {
    UseSimulatedClock(kTicksPerDay - 3);   // the limit is counted across midnight
    std::memcpy(receiveBuffer.bytes, "Q", 1);
    receiveBuffer.held = 1;
    EXPECT_FALSE(Wait(2, 1));
    EXPECT_EQ(receiveBuffer.examined, 1);
    EXPECT_EQ(ReadTicks(), kTicksPerSecond - 3u);
}

TEST_F(PortWait, BytesArrivingDuringTheWaitEndIt) {
    std::thread converter([this] {
        poll(nullptr, 0, 100);
        peer.Write("late");
    });
    EXPECT_TRUE(Wait(4, 10));
    converter.join();
    EXPECT_EQ(HeldBytes(), "late");
}

// A wait asked to gather (the echo of typed text, the rest of a painted frame)
// wakes once all of it is there, and one read takes it; its deadline ends the
// gathering with what has come; afterwards waits wake on the first byte again.
TEST_F(PortWait, AGatheringWaitWakesOnceAllItAskedForHasArrived) {
    std::thread converter([this] {
        peer.Write("abc");
        poll(nullptr, 0, 100);
        peer.Write("defghij");
    });
    // As after a read that emptied the link: the wait begins with poll(), not with a
    // read that might find the first three bytes already there.
    port.link.drained = true;
    GatherBeforeNextWait(port, 10, Microseconds(port.clock) + 5000000u);
    EXPECT_TRUE(Wait(1, 10));
    converter.join();
    EXPECT_EQ(HeldBytes(), "abcdefghij") << "the first three bytes alone did not end the wait";
}

TEST_F(PortWait, AGatheringWaitEndsAtItsDeadlineAndLaterWaitsWakeOnTheFirstByte) {
    UseSimulatedClock(0);   // the wait's own limit passes only if the wait runs out
    peer.Write("abc");
    GatherBeforeNextWait(port, 10, Microseconds(port.clock) + 50000u);
    EXPECT_TRUE(Wait(1, 5));
    EXPECT_EQ(HeldBytes(), "abc");
    EXPECT_EQ(ReadTicks(), 0u) << "the deadline, not the 5 s limit, ended the gathering";
    receiveBuffer.held = 0;
    std::thread converter([this] {
        poll(nullptr, 0, 50);
        peer.Write("d");
    });
    EXPECT_TRUE(Wait(1, 5));
    converter.join();
    EXPECT_EQ(HeldBytes(), "d");
    EXPECT_EQ(ReadTicks(), 0u) << "a single byte ends a wait that was not asked to gather";
}

// Linux reads a terminal 64 bytes at a time, and past the first 64 only while the
// wake count is no more than that: however many bytes a wait gathers, its one
// read takes all that the line holds, and does not pass for one that emptied it.
TEST_F(PortWait, AGatheringWaitTakesAllTheLineHoldsInOneRead) {
    const std::string bytes(500, 'x');
    peer.Write(bytes);
    LetArrive();
    port.link.drained = true;
    GatherBeforeNextWait(port, kMostGathered, Microseconds(port.clock) + 5000000u);
    EXPECT_TRUE(Wait(1, 5));
    EXPECT_EQ(HeldBytes().size(), bytes.size());
    EXPECT_TRUE(port.link.drained);
}

TEST_F(PortWait, AGatheringHintHoldsForOneWaitOnly) {
    UseSimulatedClock(0);
    GatherBeforeNextWait(port, 10, Microseconds(port.clock) + 60000000u);
    peer.Write("x");
    LetArrive();
    EXPECT_TRUE(Wait(1, 0));   // a wait of 0 seconds reads once and uses the hint up
    receiveBuffer.held = 0;
    std::thread converter([this] {
        poll(nullptr, 0, 50);
        peer.Write("y");
    });
    EXPECT_TRUE(Wait(1, 5));
    converter.join();
    EXPECT_EQ(HeldBytes(), "y");
    EXPECT_EQ(ReadTicks(), 0u);
}

// A wait asked to lull (the echo of typed text that cannot be back yet) leaves
// the line unwatched until the lull's end, so pieces arriving meanwhile wake
// nothing, and its first read takes them all.
TEST_F(PortWait, ALullLeavesTheLineUnwatchedAndOneReadTakesAllThatCameMeanwhile) {
    std::thread converter([this] {
        peer.Write("abc");
        poll(nullptr, 0, 50);
        peer.Write("defg");
    });
    port.link.drained = true;
    LullBeforeNextWait(port, Microseconds(port.clock) + 500000u);
    EXPECT_TRUE(Wait(1, 10));
    converter.join();
    EXPECT_EQ(HeldBytes(), "abcdefg") << "the first piece alone did not end the wait";
}

// Seconds a wait took: a lull that went on past what should end it would take the
// wait's whole minute.
template <typename Step>
double SecondsTaken(Step step) {
    uint64_t start = Microseconds(kRealTickClock);
    step();
    return static_cast<double>(Microseconds(kRealTickClock) - start) / 1e6;
}

constexpr uint64_t kMinuteMicros = 60000000u;

TEST_F(PortWait, TheKeyboardAndTheSignalsEndALullAtOnce) {
    struct Case {
        const char* what;
        bool signal;
    };
    for (const Case& c : {Case{"ESC", false}, Case{"SIGINT", true}}) {
        KeyboardStart();
        std::thread user;
        if (c.signal) {
            user = std::thread([] {
                poll(nullptr, 0, 100);
                kill(getpid(), SIGINT);
            });
        } else {
            InjectEscape();
        }
        port.link.drained = true;
        LullBeforeNextWait(port, Microseconds(port.clock) + kMinuteMicros);
        std::string message;
        double seconds = SecondsTaken([&] { message = FatalMessageOf([this] { Wait(1, 60); }); });
        if (user.joinable()) user.join();
        EXPECT_EQ(message, kAborted) << c.what;
        EXPECT_LT(seconds, 30.0) << c.what;
        KeyboardStop();
    }
}

TEST_F(PortWait, ALineThatStillHeldBytesDoesNotLull) {
    peer.Write("abc");
    LetArrive();
    port.link.drained = false;   // the last read filled the room: more may be waiting
    LullBeforeNextWait(port, Microseconds(port.clock) + kMinuteMicros);
    EXPECT_LT(SecondsTaken([this] { EXPECT_TRUE(Wait(1, 60)); }), 30.0);
    EXPECT_EQ(HeldBytes(), "abc");
}

TEST_F(PortWait, ALullHoldsForOneWaitOnly) {
    port.link.drained = true;
    LullBeforeNextWait(port, Microseconds(port.clock) + kMinuteMicros);
    EXPECT_FALSE(Wait(1, 0));   // a wait of 0 seconds reads once and uses the hint up
    std::thread converter([this] {
        poll(nullptr, 0, 50);
        peer.Write("y");
    });
    EXPECT_LT(SecondsTaken([this] { EXPECT_TRUE(Wait(1, 60)); }), 30.0);
    converter.join();
    EXPECT_EQ(HeldBytes(), "y");
}

TEST_F(PortWait, EscapeDuringAWaitEndsTheRun) {
    InjectEscape();
    EXPECT_EQ(FatalMessageOf([this] { Wait(1, 5); }), kAborted);
}

TEST_F(PortWait, AnEndingSignalDuringAWaitEndsTheRun) {
    KeyboardStart();
    std::thread user([] {
        poll(nullptr, 0, 100);
        kill(getpid(), SIGINT);
    });
    EXPECT_EQ(FatalMessageOf([this] { Wait(1, 10); }), kAborted);
    user.join();
}

TEST_F(PortWait, EscapeEndsASendThatTheLinkHoldsBack) {
    HoldBack();
    InjectEscape();
    EXPECT_EQ(FatalMessageOf([this] { Send("typed"); }), kAborted);
}

TEST_F(PortWait, AnEndingSignalEndsASendThatTheLinkHoldsBack) {
    HoldBack();
    KeyboardStart();
    std::thread user([] {
        poll(nullptr, 0, 100);
        kill(getpid(), SIGTERM);
    });
    EXPECT_EQ(FatalMessageOf([this] { Send("typed"); }), kAborted);
    user.join();
}

TEST_F(PortWait, AfterTheUserGaveUpOnAStuckLinkTheEndOfTheRunCannotHang) {
    HoldBack();
    InjectEscape();
    EXPECT_EQ(FatalMessageOf([this] { Send("frame"); }), kAborted);
    // CANCEL and the postamble under the same XOFF, as the run's end sends them: a
    // short wait, then dropped.
    StartClosingSends(port);
    EXPECT_EQ(FatalMessageOf([this] { Send("\x1b[24~"); }), "");
    LocalPortDriver.ClosePort(port);
    EXPECT_FALSE(runState.portOpen);
}

std::string TraceFileText(const std::string& path) {
    CloseTrace();
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(PortWait, TheTraceRecordIsWrittenBeforeTheBytesGoOut) {
    std::string path = testing::TempDir() + "port-trace-" + std::to_string(getpid());
    std::remove(path.c_str());
    settings.traceFile = path;
    OpenTrace(settings, runState, port.clock);
    HoldBack();
    InjectEscape();
    FatalMessageOf([this] { Send("typed"); });
    peer.Close();
    FatalMessageOf([this] { Wait(1, 1); });
    std::string trace = TraceFileText(path);
    EXPECT_NE(trace.find("SEN = 5"), std::string::npos) << trace;
    EXPECT_NE(trace.find("TEST"), std::string::npos);
    EXPECT_NE(trace.find("Link lost: "), std::string::npos) << "the reason is in the trace";
    std::remove(path.c_str());
}

TEST_F(PortWait, SendingNothingSendsNothing) {
    Send("");
    EXPECT_FALSE(peer.Readable(50));
}

}  // namespace
