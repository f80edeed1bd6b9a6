// The NASI/NCSI driver against the real ser2net, in front of a pseudo-terminal
// the test holds: COM-PORT sets the server's port from BAUD= and BITS= and the
// CONNECTION box shows what the server reports; a server without COM-PORT is
// used as it is; a busy port or a device the server cannot open is passed over
// with the server's own words.
#include <sys/socket.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/settings.h"
#include "port/link_fixtures.h"
#include "port/nasi_port.h"
#include "port/port_driver.h"
#include "support/ser2net_server.h"

using namespace tavro;

namespace {

constexpr const char* kRfc2217 = "telnet(rfc2217),tcp(nodelay)";
constexpr const char* kTelnet = "telnet,tcp(nodelay)";
constexpr const char* kRaw = "tcp(nodelay)";

class TerminalServer : public LinkFixture {
protected:
    // Starts ser2net with the connections, or skips the test where it is missing.
    bool Start(const std::vector<Ser2netConnection>& connections) {
        server = std::make_unique<Ser2netServer>(connections);
        return server->Ready();
    }
    speed_t PtySpeed(const PtyPeer& pty) const {
        termios t{};
        tcgetattr(pty.master, &t);
        return cfgetospeed(&t);
    }
    std::unique_ptr<Ser2netServer> server;
    PtyPeer line, spare;
};

#define START_OR_SKIP(...)                                                    \
    if (!Start(__VA_ARGS__)) GTEST_SKIP() << server->error;

TEST_F(TerminalServer, ComPortSetsTheServersPortAndTheBoxShowsItsAnswers) {
    START_OR_SKIP({{kRfc2217, line.path}});
    settings.device = server->Circuit(0);
    settings.baudGiven = true;
    settings.baudDivisor = 12;   // 9600
    settings.bitsGiven = true;
    settings.dataBitsCode = 2;   // 7E1
    settings.parityCode = 2;
    NasiPortDriver.OpenPort(port);
    EXPECT_EQ(PtySpeed(line), B9600) << "ser2net set the speed on its device";
    termios t{};
    tcgetattr(line.master, &t);
    EXPECT_TRUE((t.c_iflag & IXON) && (t.c_iflag & IXOFF)) << "XON/XOFF both ways, as LOCAL sets a device";
    std::string portText = ":" + std::to_string(server->PortOf(0));
    std::string row = ConnectionRow(console, 5);
    EXPECT_EQ(row.substr(0, 7), "telnet:") << row;
    EXPECT_NE(row.find(portText + ", 9600 "), std::string::npos) << "the kind, the port and the server's answers: " << row;
    EXPECT_EQ(row.size(), row.find(", 9600 ") + 12) << "a format of three fields: " << row;
    EXPECT_EQ(SystemReasons(), "");
}

TEST_F(TerminalServer, WithoutBaudAndBitsTheServersPortIsOnlyAskedAbout) {
    START_OR_SKIP({{kRfc2217, line.path}});
    settings.device = server->Circuit(0);
    NasiPortDriver.OpenPort(port);
    EXPECT_EQ(PtySpeed(line), B38400) << "the speed of ser2net's own configuration";
    EXPECT_NE(ConnectionRow(console, 5).find(", 38400 8-N-1"), std::string::npos) << ConnectionRow(console, 5);
}

TEST_F(TerminalServer, AServerWithoutComPortIsUsedAsItIs) {
    START_OR_SKIP({{kTelnet, line.path}});
    settings.device = server->Circuit(0);
    settings.baudGiven = true;
    settings.baudDivisor = 12;
    NasiPortDriver.OpenPort(port);
    EXPECT_TRUE(runState.portOpen);
    EXPECT_EQ(PtySpeed(line), B38400) << "nothing reached the server's port";
    EXPECT_EQ(ConnectionRow(console, 5), "telnet:12...:" + std::to_string(server->PortOf(0)) + ", circuit 0")
        << "the middle of the name gives way, the kind and the port stay";
}

// Circuit 0's port is held by another client, or its device is missing; circuit 1
// is free.  The run takes circuit 1 and says why circuit 0 was passed over.
TEST_F(TerminalServer, ABusyCircuitIsPassedOverWithTheServersWords) {
    struct Case {
        const char* name;
        bool held;               // another client holds circuit 0's port
        const char* device;      // circuit 0's device; nullptr: the spare pseudo-terminal
        const char* words;
    };
    const Case cases[] = {
        {"port in use", true, nullptr, "saying \"Port already in use\""},
        {"device missing", false, "/dev/tavro-no-such-device", "saying \"Device open failure: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* accepter : {kRfc2217, kRaw}) {
            SCOPED_TRACE(accepter);
            Ser2netServer busy({{accepter, c.device ? c.device : spare.path}, {kRfc2217, line.path}});
            if (!busy.Ready()) GTEST_SKIP() << busy.error;
            int holder = -1;
            if (c.held) {
                holder = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(busy.PortOf(0));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ASSERT_EQ(connect(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ReadSocket(holder, 300);   // ser2net has opened the device for it
            }
            runState.systemReasons.clear();
            settings.device = busy.Circuit(0) + "," + busy.Circuit(1);
            NasiPortDriver.OpenPort(port);
            EXPECT_EQ(runState.circuit, 1);
            std::string expected = "Circuit 0 (" + busy.Circuit(0) + ") passed over, busy: the server closed it at once, ";
            EXPECT_NE(SystemReasons().find(expected + c.words), std::string::npos) << SystemReasons();
            NasiPortDriver.ClosePort(port);
            if (holder >= 0) close(holder);
        }
    }
}

TEST_F(TerminalServer, WithNoFreeCircuitTheServersWordsAreTheReason) {
    START_OR_SKIP({{kRfc2217, "/dev/tavro-no-such-device"}});
    settings.device = server->Circuit(0);
    EXPECT_EQ(FatalMessageOf([this] { NasiPortDriver.OpenPort(port); }), "NASI/NCSI virtual circuit not found.");
    EXPECT_NE(SystemReasons().find("saying \"Device open failure: "), std::string::npos) << SystemReasons();
    EXPECT_EQ(SystemReasons().find("reset"), std::string::npos) << SystemReasons();
    EXPECT_FALSE(runState.portOpen);
}

}  // namespace
