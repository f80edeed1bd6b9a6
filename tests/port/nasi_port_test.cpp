// The NASI/NCSI driver over real loopback TCP: circuit choice, blocks of 400,
// the telnet form, and a peer that goes away.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "core/run_state.h"
#include "core/settings.h"
#include "port/link_fixtures.h"
#include "port/nasi_port.h"
#include "port/port_driver.h"
#include "port/port_link.h"
#include "core/tick_clock.h"

using namespace tavro;

namespace {

class NasiPort : public LinkFixture {
protected:
    void TearDown() override {
        if (peer >= 0) close(peer);
    }
    // Opens with circuit 0 refusing and circuit 1 on the listener.
    void OpenSecondCircuit(const std::string& prefix = "") {
        settings.device = RefusingAddress() + "," + prefix + listener.Address();
        NasiPortDriver.OpenPort(port);
        peer = listener.Accept();
    }
    void Send(const std::string& bytes) {
        NasiPortDriver.SendBytes(port, static_cast<uint16_t>(bytes.size()),
                                 reinterpret_cast<const uint8_t*>(bytes.data()), "TEST");
    }
    void LetArrive() const {
        pollfd ready{portLink.circuitFd, POLLIN, 0};
        poll(&ready, 1, 1000);
        poll(nullptr, 0, 100);
    }
    TcpListener listener;
    int peer = -1;
};

std::string Sample(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(i * 7);
    return bytes;
}

TEST_F(NasiPort, NoCircuitsMeansNotLoaded) {
    EXPECT_EQ(FatalMessageOf([this] { NasiPortDriver.OpenPort(port); }), "NASI/NCSI not loaded.");
    settings.device = ",,";
    EXPECT_EQ(FatalMessageOf([this] { NasiPortDriver.OpenPort(port); }), "NASI/NCSI not loaded.");
}

TEST_F(NasiPort, NoCircuitThatConnectsMeansNotFound) {
    settings.device = RefusingAddress() + ",nonsense";
    EXPECT_EQ(FatalMessageOf([this] { NasiPortDriver.OpenPort(port); }), "NASI/NCSI virtual circuit not found.");
    EXPECT_NE(SystemReasons().find("Circuit 0"), std::string::npos) << SystemReasons();
    EXPECT_NE(SystemReasons().find("Circuit 1 (nonsense)"), std::string::npos) << SystemReasons();
    EXPECT_FALSE(runState.portOpen);
}

// A port beyond 65535 is refused, never wrapped onto another port: 65536 above the
// listener's own would reach it through the resolver.
TEST_F(NasiPort, APortNumberAbove65535IsRefused) {
    const std::string wrapped = std::to_string(listener.port + 65536u);
    settings.device = "127.0.0.1:" + wrapped + ",127.0.0.1:0,127.0.0.1:00000000000000000001";
    EXPECT_EQ(FatalMessageOf([this] { NasiPortDriver.OpenPort(port); }), "NASI/NCSI virtual circuit not found.");
    EXPECT_NE(SystemReasons().find("Circuit 0 (127.0.0.1:" + wrapped + "): port " + wrapped + " is not 1 to 65535"),
              std::string::npos)
        << SystemReasons();
    EXPECT_NE(SystemReasons().find("Circuit 1 (127.0.0.1:0): port 0 is not 1 to 65535"), std::string::npos)
        << SystemReasons();
    EXPECT_EQ(SystemReasons().find("Circuit 2 (127.0.0.1:00000000000000000001): port"), std::string::npos)
        << "leading zeros are no fault" << SystemReasons();
    EXPECT_FALSE(runState.portOpen);
}

TEST_F(NasiPort, TheFirstCircuitThatConnectsIsTaken) {
    settings.portNumber = 5;
    OpenSecondCircuit();
    EXPECT_TRUE(runState.portOpen);
    EXPECT_EQ(runState.circuit, 1);
    EXPECT_EQ(settings.portNumber, 5) << "what the run learned stays out of the settings";
    EXPECT_EQ(ConnectionRow(console, 4), "Using NASI/NCSI redirection");
    EXPECT_EQ(ConnectionRow(console, 5), listener.Address() + ", circuit 1");
}

TEST_F(NasiPort, SendsEveryByteInBlocksOf400) {
    OpenSecondCircuit();
    std::string block = Sample(1000);
    EXPECT_EQ(NasiSendBlock(port, reinterpret_cast<const uint8_t*>(block.data()), 1000), kNasiBlock);
    EXPECT_EQ(ReadSocket(peer), block.substr(0, 400));
    Send(block);
    EXPECT_EQ(ReadSocket(peer), block);
}

TEST_F(NasiPort, ReceivesInBlocksOf400AtMostAndNeverBeyondTheRoom) {
    OpenSecondCircuit();
    std::string sent = Sample(1000);
    WriteSocketAll(peer, sent);
    LetArrive();
    EXPECT_FALSE(NasiPortDriver.WaitForBytes(port, receiveBuffer, 1000, 0));
    EXPECT_EQ(HeldBytes(), sent.substr(0, 400));
    receiveBuffer.held = 700;
    EXPECT_TRUE(NasiPortDriver.WaitForBytes(port, receiveBuffer, 1000, 0)) << "asks for the 300 bytes of room";
    EXPECT_EQ(Bytes(receiveBuffer.bytes + 700, 300), sent.substr(400, 300));
    receiveBuffer.held = 0;
    EXPECT_TRUE(NasiPortDriver.WaitForBytes(port, receiveBuffer, 300, 1));
    EXPECT_EQ(HeldBytes(), sent.substr(700));
}

TEST_F(NasiPort, RawCircuitIsEightBitClean) {
    OpenSecondCircuit();
    std::string every = Sample(256);
    for (int b = 0; b < 256; ++b) every[b] = static_cast<char>(b);
    Send(every);
    EXPECT_EQ(ReadSocket(peer), every);
    WriteSocketAll(peer, every);
    ASSERT_TRUE(NasiPortDriver.WaitForBytes(port, receiveBuffer, 256, 2));
    EXPECT_EQ(HeldBytes(), every);
}

TEST_F(NasiPort, TelnetCircuitRefusesOptionsAndKeepsDataBytes) {
    OpenSecondCircuit("telnet:");
    // DO ECHO, WILL SGA, a doubled 0xFF, a subnegotiation, NUL and ESC as data.
    WriteSocketAll(peer, std::string("\xff\xfd\x01" "A\xff\xff" "B\xff\xfb\x03"
                                     "\xff\xfa\x18\x01\xff\xf0" "C\x00\x1b", 19));
    ASSERT_TRUE(NasiPortDriver.WaitForBytes(port, receiveBuffer, 6, 2));
    EXPECT_EQ(HeldBytes(), std::string("A\xff" "BC\x00\x1b", 6));
    // The offer of COM-PORT goes first; every other option is refused.
    EXPECT_EQ(ReadSocket(peer), "\xff\xfb\x2c\xff\xfc\x01\xff\xfe\x03");
    Send(std::string("x\xffy\x00", 4));
    EXPECT_EQ(ReadSocket(peer), std::string("x\xff\xffy\x00", 5));
}

// A negotiation that comes while keys are typed is answered in the gap after the
// key, not when the next wait reads; the data that came with it wait for that read.
TEST_F(NasiPort, TelnetIsAnsweredInTheGapsBetweenKeys) {
    port.driver = NasiPortDriver;
    OpenSecondCircuit("telnet:");
    ReadSocket(peer);   // the offer of COM-PORT
    WriteSocketAll(peer, "\xff\xfd\x18" "screen");
    LetArrive();
    std::string keys = "abc";
    SendBytewise(port, reinterpret_cast<const uint8_t*>(keys.data()), 3, "PREAMBLE");
    EXPECT_EQ(ReadSocket(peer), "a\xff\xfc\x18" "bc");
    ASSERT_TRUE(NasiPortDriver.WaitForBytes(port, receiveBuffer, 6, 0)) << "kept for the read, without waiting";
    EXPECT_EQ(HeldBytes(), "screen");
}

// Once the link is lost, what a key sequence did not send is one note, with no gaps.
TEST_F(NasiPort, KeysAfterTheLinkIsLostAreOneNote) {
    port.driver = NasiPortDriver;
    OpenSecondCircuit();
    portLink.lost = true;
    uint32_t before = ReadTicks();
    std::string keys = "\x1b" "2qz";
    SendBytewise(port, reinterpret_cast<const uint8_t*>(keys.data()), 4, "PF2");
    EXPECT_LT(ElapsedTicks(before, ReadTicks()), 2u) << "no gap is kept for a key that cannot go";
    EXPECT_EQ(ReadSocket(peer, 50), "");
}

TEST_F(NasiPort, ClosePortClosesTheCircuit) {
    OpenSecondCircuit();
    NasiPortDriver.ClosePort(port);
    EXPECT_FALSE(runState.portOpen);
    char byte;
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0) << "the peer sees the end";
}

TEST_F(NasiPort, APeerThatClosesEndsTheRunAsALostLink) {
    OpenSecondCircuit();
    close(peer);
    peer = -1;
    EXPECT_EQ(FatalMessageOf([this] { NasiPortDriver.WaitForBytes(port, receiveBuffer, 1, 5); }),
              "Communications link lost.");
    EXPECT_NE(SystemReasons().find("Link lost"), std::string::npos);
}

}  // namespace

namespace {

// A COM-PORT server in a thread of the test: agrees to the option, then answers
// each request as `answer` says (no value: no answer).
struct ComPortPeer {
    using Answer = std::function<std::optional<uint32_t>(uint8_t command, uint32_t value)>;
    std::thread thread;

    ComPortPeer(const TcpListener& listener, Answer answer)
        : thread([&listener, answer] {
              int fd = listener.Accept();
              WriteSocketAll(fd, "\xff\xfd\x2c");
              std::string wire;
              for (int quiet = 0; quiet < 50;) {
                  std::string got = ReadSocket(fd, 100);
                  quiet = got.empty() ? quiet + 1 : 0;
                  wire += got;
                  for (size_t at; (at = wire.find("\xff\xfa\x2c")) != std::string::npos;) {
                      size_t end = wire.find("\xff\xf0", at);
                      if (end == std::string::npos) break;
                      std::string body = wire.substr(at + 3, end - at - 3);
                      for (size_t ff; (ff = body.find("\xff\xff")) != std::string::npos;) body.erase(ff, 1);
                      wire.erase(0, end + 2);
                      uint32_t value = 0;
                      for (size_t i = 1; i < body.size(); ++i) value = value << 8 | static_cast<uint8_t>(body[i]);
                      auto command = static_cast<uint8_t>(body[0]);
                      std::optional<uint32_t> said = answer(command, value);
                      if (!said) continue;
                      std::string reply = std::string("\xff\xfa\x2c") + static_cast<char>(command + 100);
                      for (int shift = command == 1 ? 24 : 0; shift >= 0; shift -= 8)
                          reply += static_cast<char>(*said >> shift);
                      WriteSocketAll(fd, reply + "\xff\xf0");
                  }
              }
              close(fd);
          }) {}
    ~ComPortPeer() { thread.join(); }
};

// The server's answer to the baud rate decides: none, or no rate at all, is a
// rejection that ends the run as a device refusing the rate would; another rate
// is shown as the server reports it.
TEST_F(NasiPort, TheServersAnswerToTheBaudRateDecides) {
    struct Case {
        const char* name;
        std::optional<uint32_t> baudAnswer;
        const char* fatal;         // nullptr: the circuit is taken
        const char* reasonOrRow;   // a system reason, or what the CONNECTION line holds
    };
    const Case cases[] = {
        {"no rate", 0u, "Can't set baud rate.", "the server rejected the request to set the baud rate to 9600"},
        {"no answer", std::nullopt, "Can't set baud rate.", "the server did not answer the request to set the baud rate to 9600"},
        {"another rate", 19200u, nullptr, ", 19200 8-N-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRun run;
        run.settings.device = "telnet:" + listener.Address();
        run.settings.baudGiven = true;
        run.settings.baudDivisor = 12;
        ComPortPeer peerServer(listener, [&](uint8_t command, uint32_t value) -> std::optional<uint32_t> {
            if (command == 1) return value == 0 ? std::optional<uint32_t>(19200) : c.baudAnswer;
            if (command == 2) return 8u;
            if (command == 3 || command == 4) return 1u;
            return value;
        });
        if (c.fatal) {
            EXPECT_EQ(FatalMessageOf([&] { NasiPortDriver.OpenPort(run.port); }), c.fatal) << run.SystemReasons();
            EXPECT_NE(run.SystemReasons().find(c.reasonOrRow), std::string::npos) << run.SystemReasons();
            EXPECT_TRUE(run.runState.portOpen) << "the end of the run closes the circuit";
        } else {
            NasiPortDriver.OpenPort(run.port);
            EXPECT_NE(ConnectionRow(run.console, 5).find(c.reasonOrRow),
                      std::string::npos) << ConnectionRow(run.console, 5);
        }
        NasiPortDriver.ClosePort(run.port);
    }
}

}  // namespace
