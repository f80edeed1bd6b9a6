// A link that takes no byte: an XOFF that no XON follows on LOCAL, a device
// nobody reads on INT14, a circuit whose peer reads nothing on NASI.  Each send
// ends the run at the TIMEOUT= limit with the operating system's view on stderr,
// and the sends of the run's end (CANCEL) are then bounded too.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/trace.h"
#include "port/link_fixtures.h"
#include "port/port_driver.h"
#include "port/port_link.h"

using namespace tavro;

namespace {

// The kernel reads what the peer writes in its own time: on a loaded machine a send
// right after the XOFF can still get out.  A short pause lets the XOFF take hold.
void StopOutputWithXoff(const PtyPeer& peer) {
    peer.Write("\x13");
    poll(nullptr, 0, 300);
}

constexpr const char* kTimeout = "Timeout limit reached while waiting for frame.";

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Ending {
    std::string message;
    double seconds;   // of the send that ended the run
};

// Sends blocks until one is held back for good.
Ending SendUntilHeldBack(const PortDriver& driver, Port& port) {
    const std::string block(60000, 'x');
    Ending ending;
    for (int i = 0; i < 2000 && ending.message.empty(); ++i) {
        auto start = std::chrono::steady_clock::now();
        ending.message = FatalMessageOf([&] {
            driver.SendBytes(port, static_cast<uint16_t>(block.size()),
                             reinterpret_cast<const uint8_t*>(block.data()), "TEST");
        });
        ending.seconds = SecondsSince(start);
    }
    return ending;
}

// CANCEL after the give-up, as the run's end sends it: within the closing bound,
// then it is dropped.
double SecondsToSendCancel(const PortDriver& driver, Port& port) {
    auto start = std::chrono::steady_clock::now();
    StartClosingSends(port);
    const uint8_t cancel[] = {0x1B, '2'};
    for (const uint8_t& byte : cancel)
        EXPECT_EQ(FatalMessageOf([&] { driver.SendBytes(port, 1, &byte, "PF2"); }), "");
    return SecondsSince(start);
}

std::string TraceFileText(const std::string& path) {
    CloseTrace();
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class HeldSend : public LinkFixture {
protected:
    void SetUp() override {
        settings.timeoutSeconds = 5;
        settings.timeoutRetries = 1;
        tracePath = testing::TempDir() + "held-send-" + std::to_string(getpid()) + ".trc";
        std::remove(tracePath.c_str());
        settings.traceFile = tracePath;
        OpenTrace(settings, runState, port.clock);
    }
    void TearDown() override {
        CloseTrace();
        std::remove(tracePath.c_str());
    }
    // The send ended the run at the 5-second limit, with the reason on stderr.  The
    // limit is counted in ticks of 55 ms from a tick's edge: it may end one tick early.
    void ExpectEndedAtTheLimit(const Ending& ending, const std::string& reason) const {
        EXPECT_EQ(ending.message, kTimeout);
        EXPECT_GE(ending.seconds, 4.8);
        EXPECT_LT(ending.seconds, 15.0);
        EXPECT_NE(SystemReasons().find(reason), std::string::npos) << SystemReasons();
        EXPECT_NE(SystemReasons().find("bytes not sent after 5 s"), std::string::npos) << SystemReasons();
    }
    std::string tracePath;
};

TEST_F(HeldSend, ALoneXoffOnALocalLineEndsTheSendAtTheLimit) {
    PtyPeer peer;
    settings.device = peer.path;
    LocalPortDriver.OpenPort(port);
    StopOutputWithXoff(peer);
    Ending ending = SendUntilHeldBack(LocalPortDriver, port);
    ExpectEndedAtTheLimit(ending, "output stopped by flow control (an XOFF without an XON after it)");
    EXPECT_NE(SystemReasons().find(peer.path), std::string::npos);
    EXPECT_LT(SecondsToSendCancel(LocalPortDriver, port), 6.0);
    std::string trace = TraceFileText(tracePath);
    EXPECT_NE(trace.find("Output held back: " + peer.path + ": output stopped by flow control"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("PF2"), std::string::npos) << "the CANCEL bytes are traced though not sent";
    LocalPortDriver.ClosePort(port);
    EXPECT_FALSE(runState.portOpen);
}

TEST_F(HeldSend, AnXonInTimeLetsTheSendGoOnAndTheTraceShowsTheStall) {
    PtyPeer peer;
    settings.device = peer.path;
    LocalPortDriver.OpenPort(port);
    StopOutputWithXoff(peer);
    std::thread converter([&peer] {
        poll(nullptr, 0, 3000);
        peer.Write("\x11");
    });
    EXPECT_EQ(FatalMessageOf([this] {
                  LocalPortDriver.SendBytes(port, 5, reinterpret_cast<const uint8_t*>("typed"), "TEST");
              }),
              "");
    converter.join();
    EXPECT_EQ(peer.Read(), "typed");
    std::string trace = TraceFileText(tracePath);
    EXPECT_NE(trace.find("Output held back: "), std::string::npos) << trace;
    EXPECT_NE(trace.find("Output resumed after 3 s"), std::string::npos) << trace;
}

TEST_F(HeldSend, ADeviceNobodyReadsEndsAnInt14SendAtTheLimit) {
    PtyPeer peer;
    settings.device = peer.path;
    Int14PortDriver.OpenPort(port);
    Ending ending = SendUntilHeldBack(Int14PortDriver, port);
    ExpectEndedAtTheLimit(ending, peer.path + std::string(": the device takes no byte"));
    EXPECT_LT(SecondsToSendCancel(Int14PortDriver, port), 6.0);
}

TEST_F(HeldSend, ACircuitWhosePeerReadsNothingEndsANasiSendAtTheLimit) {
    TcpListener listener;
    settings.device = listener.Address();
    NasiPortDriver.OpenPort(port);
    int peer = listener.Accept();
    Ending ending = SendUntilHeldBack(NasiPortDriver, port);
    ExpectEndedAtTheLimit(ending, "Virtual circuit 0: the peer reads nothing");
    EXPECT_LT(SecondsToSendCancel(NasiPortDriver, port), 6.0);
    close(peer);
}

}  // namespace
