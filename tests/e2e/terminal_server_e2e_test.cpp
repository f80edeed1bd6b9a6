// The real tavro through the real ser2net in front of tavro-hostsim's
// pseudo-terminal, as sites run their converter ports: each accepter kind both
// ways with a binary file, a busy circuit passed over, the server killed during
// a download, and BAUD= and BITS= over COM-PORT.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/ser2net_server.h"

namespace {

constexpr const char* kRfc2217 = "telnet(rfc2217),tcp(nodelay)";

// A session whose tavro reaches the simulator through ser2net: the first of the
// server's connections stands in front of the simulator's pseudo-terminal, the
// others in front of what `others` names.  DEVICE= lists every circuit.
struct ThroughSer2net {
    std::vector<std::string> accepters;   // one per circuit, circuit 0 first
    std::vector<std::string> others;      // the devices of the circuits but the simulator's, in order
    int simulatorCircuit;
    std::unique_ptr<Ser2netServer> server;

    explicit ThroughSer2net(std::vector<std::string> kinds, std::vector<std::string> otherDevices = {},
                            int simulatorsCircuit = 0)
        : accepters(std::move(kinds)), others(std::move(otherDevices)), simulatorCircuit(simulatorsCircuit) {}

    void Into(Session& session) {
        session.tavroArgs.push_back("/NETWORK=NASI");
        session.throughServer = [this](const std::string& pty) {
            std::vector<Ser2netConnection> connections;
            size_t other = 0;
            for (size_t i = 0; i < accepters.size(); ++i)
                connections.push_back({accepters[i], static_cast<int>(i) == simulatorCircuit ? pty : others[other++]});
            server = std::make_unique<Ser2netServer>(connections);
            if (!server->Ready()) return std::string("127.0.0.1:1");
            std::string circuits;
            for (size_t i = 0; i < accepters.size(); ++i) circuits += (i ? "," : "") + server->Circuit(i);
            return circuits;
        };
    }
};

#define SKIP_WITHOUT_SER2NET()                                                                   \
    if (Ser2netServer::Program().empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";

struct KindCase {
    const char* name;
    const char* accepter;
    const char* traceNote;   // what the trace says of COM-PORT
};

TEST(TerminalServer, EveryAccepterKindCarriesABinaryFileBothWays) {
    SKIP_WITHOUT_SER2NET();
    const KindCase kinds[] = {
        {"tcp", "tcp(nodelay)", nullptr},
        {"telnet", "telnet,tcp(nodelay)", "refuses COM-PORT"},
        {"rfc2217", kRfc2217, "COM-PORT answer: baud rate 38400"},
    };
    std::string bytes = RandomBytes(40000, 26);
    bytes += std::string(300, '\xff');   // telnet doubles it on the wire
    for (const KindCase& kind : kinds) {
        for (bool up : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (up ? " up" : " down"));
            Workspace workspace;
            ThroughSer2net through({kind.accepter});
            Session session;
            session.trace = true;
            through.Into(session);
            if (up) {
                WriteFile(workspace.PcPath("file.dat"), bytes);
                session.transfer = {"PUT", Workspace::PcArg("file.dat"), "FILE.DAT"};
            } else {
                WriteFile(workspace.HostPath("FILE.DAT"), bytes);
                session.transfer = {"GET", Workspace::PcArg("file.dat"), "FILE.DAT"};
            }
            SessionResult result = RunSession(workspace, session);
            ASSERT_TRUE(through.server && through.server->Ready()) << through.server->error;
            EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
            EXPECT_TRUE(ReadFile(up ? workspace.HostPath("FILE.DAT") : workspace.PcPath("file.dat")) == bytes)
                << "contents differ";
            if (kind.traceNote) {
                EXPECT_NE(result.trace.find(kind.traceNote), std::string::npos) << kind.name;
            }
        }
    }
}

// Circuit 0's port is held by another client; circuit 1 reaches the host.
TEST(TerminalServer, ABusyCircuitIsPassedOverAndTheRunSaysWhy) {
    SKIP_WITHOUT_SER2NET();
    int spare = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    grantpt(spare);
    unlockpt(spare);
    Workspace workspace;
    const std::string bytes = RandomBytes(8000, 27);
    WriteFile(workspace.PcPath("file.dat"), bytes);
    ThroughSer2net through({kRfc2217, kRfc2217}, {ptsname(spare)}, 1);
    Session session;
    session.trace = true;
    through.Into(session);
    auto circuits = session.throughServer;
    int holder = -1;
    session.throughServer = [&](const std::string& pty) {
        std::string list = circuits(pty);
        holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(through.server->PortOf(0));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
        poll(nullptr, 0, 300);   // ser2net opens circuit 0's device for the holder
        return list;
    };
    session.transfer = {"PUT", Workspace::PcArg("file.dat"), "FILE.DAT"};
    SessionResult result = RunSession(workspace, session);
    if (holder >= 0) close(holder);
    close(spare);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(workspace.HostPath("FILE.DAT")) == bytes) << "contents differ";
    const std::string why = "Circuit 0 (" + through.server->Circuit(0) +
                            ") passed over, busy: the server closed it at once, saying \"Port already in use\"";
    EXPECT_NE(result.tavroStderr.find("tavro: " + why + "\n"), std::string::npos) << result.tavroStderr;
    EXPECT_NE(result.trace.find(why), std::string::npos);
    EXPECT_NE(result.trace.find("Circuit 1 (" + through.server->Circuit(1) + ") taken, "), std::string::npos);
}

// ser2net dies in the middle of a download: the old file stays, the bytes that
// came are kept beside it, and the run ends at once as a lost link.
TEST(TerminalServer, AServerKilledDuringADownloadLeavesTheOldFileAndThePart) {
    SKIP_WITHOUT_SER2NET();
    Workspace workspace;
    const std::string kept = "yesterday's file\n";
    const std::string hostData = RandomBytes(100000, 28);
    WriteFile(workspace.PcPath("keep.dat"), kept);
    WriteFile(workspace.HostPath("DATA"), hostData);
    ThroughSer2net through({kRfc2217});
    Session session;
    through.Into(session);
    session.hostsimArgs = {"--cps", "20000"};
    session.signalWhenLogged = "\"dir\":\"down\",\"seq\":\"k\"";
    session.whenLogged = [&] { through.server->Kill(); };
    session.tavroSeconds = 30;
    session.transfer = {"GET", Workspace::PcArg("keep.dat"), "DATA"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_NE(result.tavroStderr.find("Communications link lost."), std::string::npos) << result.tavroStderr;
    EXPECT_TRUE(ReadFile(workspace.PcPath("keep.dat")) == kept) << "the target changed";
    const std::string partial = ReadFile(workspace.PcPath("keep.dat.part"));
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), hostData.size());
    EXPECT_TRUE(hostData.starts_with(partial)) << "the .part holds what the host sent, in order";
}

// BAUD=9600 BITS=7E1 over COM-PORT: ser2net sets the speed on the simulator's
// pseudo-terminal (seen there during the run); a pseudo-terminal keeps eight bits
// without parity whatever it is told, so the requests in the trace are what shows
// the format, and the CONNECTION line shows what the server answered.
TEST(TerminalServer, BaudAndBitsReachTheServersPort) {
    SKIP_WITHOUT_SER2NET();
    Workspace workspace;
    const std::string bytes = TextLines(6000, 29);
    WriteFile(workspace.PcPath("file.dat"), bytes);
    ThroughSer2net through({kRfc2217});
    Session session;
    session.trace = true;
    session.tavroArgs = {"/BAUD=9600", "/BITS=7E1"};
    through.Into(session);
    std::string pty;
    auto circuits = session.throughServer;
    session.throughServer = [&](const std::string& device) {
        pty = device;
        return circuits(device);
    };
    speed_t seen = B0;
    session.signalWhenLogged = "\"ev\":\"command\"";
    session.whenLogged = [&] {
        int fd = open(pty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (fd >= 0 && tcgetattr(fd, &t) == 0) seen = cfgetospeed(&t);
        if (fd >= 0) close(fd);
    };
    session.transfer = {"PUT", Workspace::PcArg("file.dat"), "FILE.DAT"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
    EXPECT_TRUE(ReadFile(workspace.HostPath("FILE.DAT")) == bytes) << "contents differ";
    EXPECT_EQ(seen, B9600) << "the speed on the simulator's pseudo-terminal during the run";
    for (const char* note : {"COM-PORT request: set the baud rate to 9600", "COM-PORT answer: baud rate 9600",
                             "COM-PORT request: set the data size to 7", "COM-PORT request: set the parity to even",
                             "COM-PORT request: set the stop size to 1", "COM-PORT request: set the outbound flow control to XON/XOFF",
                             ") taken, 9600 "})
        EXPECT_NE(result.trace.find(note), std::string::npos) << note;
}

}  // namespace

namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A telnet server that offers options as the circuit opens hears every refusal
// before the first key of PREAMBLE=, not when the first wait for the host reads.
TEST(TelnetCircuit, OffersMadeAsTheCircuitOpensAreAnsweredBeforeThePreamble) {
    Workspace workspace;
    const std::string bytes = TextLines(3000, 30);
    WriteFile(workspace.PcPath("file.dat"), bytes);
    Session session;
    session.hostsimArgs = {"--link", "tcp", "--telnet"};
    session.tavroArgs = {"/NETWORK=NASI", "/PREAMBLE=^M^M^M"};
    session.transfer = {"PUT", Workspace::PcArg("file.dat"), "FILE.DAT"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 0) << result.tavroStderr << result.hostsimStderr;
    std::string received;
    for (const std::string& read : ReceivedReads(result.hostsimLog)) received += FromHex(read);
    size_t firstKey = received.find('\r');
    ASSERT_NE(firstKey, std::string::npos);
    // The simulator offers WILL ECHO, WILL SGA, DO TTYPE and DO NAWS.
    for (const std::string refusal : {"\xff\xfe\x01", "\xff\xfe\x03", "\xff\xfc\x18", "\xff\xfc\x1f"})
        EXPECT_LT(received.find(refusal), firstKey) << "refusal of option " << int(uint8_t(refusal[2]));
}

}  // namespace
