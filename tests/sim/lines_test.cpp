// The simulator serving several lines at once over one host directory: the real tavro on
// each pseudo-terminal, or the test itself on each TCP circuit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "lines_support.h"
#include "terminal_reader.h"

namespace linestest {
namespace {

std::string Diagnosis(const Scratch& scratch, const SimRun& sim) {
    return "hostsim stderr:\n" + ReadFile(sim.err) + "tavro stderr (line 1):\n" + ReadFile(scratch.root + "/tavro-1.err") +
           "tavro stderr (line 2):\n" + ReadFile(scratch.root + "/tavro-2.err");
}

// The time of the first log record of that line holding the fragment, -1 when none does.
double LoggedAt(const std::string& log, int line, const std::string& fragment) {
    const std::string lineField = "\"line\":" + std::to_string(line) + ",";
    std::size_t at = 0;
    while ((at = log.find(fragment, at)) != std::string::npos) {
        const std::size_t begin = log.rfind('\n', at) + 1;
        const std::string record = log.substr(begin, log.find('\n', at) - begin);
        if (record.find(lineField) != std::string::npos) return std::stod(record.substr(record.find(':') + 1));
        ++at;
    }
    return -1;
}

TEST(SimLines, DeviceListsOnePseudoTerminalPerLine) {
    Scratch scratch;
    SimRun sim = StartSim(scratch, {"--lines", "3", "--idle", "0.2"});
    ASSERT_EQ(sim.devices.size(), 3u);
    EXPECT_EQ(std::set<std::string>(sim.devices.begin(), sim.devices.end()).size(), 3u);
    for (const std::string& device : sim.devices) EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    EXPECT_EQ(WaitExit(sim.pid, 10), 0);
    const std::string log = ReadFile(sim.log);
    for (int line = 1; line <= 3; ++line) EXPECT_GE(LoggedAt(log, line, "\"ev\":\"summary\""), 0) << line;
}

// Two uploads of different data sets, one on each line, at the same time: both arrive whole,
// and the host served them side by side, not one after the other.
TEST(SimLines, TwoLinesUploadDifferentDataSetsAtOnce) {
    Scratch scratch;
    const std::string first = PatternBytes(20000, 1), second = PatternBytes(17000, 2);
    WriteFile(scratch.Pc("a"), first);
    WriteFile(scratch.Pc("b"), second);
    SimRun sim = StartSim(scratch, {"--lines", "2", "--cps", "20000"});
    ASSERT_EQ(sim.devices.size(), 2u);
    const pid_t one = StartTavro(scratch, sim.devices[0], {"PUT", "pc/a", "FIRST"}, "1");
    const pid_t two = StartTavro(scratch, sim.devices[1], {"PUT", "pc/b", "SECOND"}, "2");
    EXPECT_EQ(WaitExit(one, 60), 0) << Diagnosis(scratch, sim);
    EXPECT_EQ(WaitExit(two, 60), 0) << Diagnosis(scratch, sim);
    EXPECT_EQ(WaitExit(sim.pid, 30), 0) << Diagnosis(scratch, sim);
    EXPECT_TRUE(ReadFile(scratch.Host("FIRST")) == first);
    EXPECT_TRUE(ReadFile(scratch.Host("SECOND")) == second);
    const std::string log = ReadFile(sim.log);
    const double started[] = {LoggedAt(log, 1, "\"ev\":\"command\""), LoggedAt(log, 2, "\"ev\":\"command\"")};
    const double ended[] = {LoggedAt(log, 1, "\"result\":\"complete\""), LoggedAt(log, 2, "\"result\":\"complete\"")};
    for (int i = 0; i < 2; ++i) ASSERT_GE(ended[i], 0) << "line " << i + 1 << "\n" << Diagnosis(scratch, sim);
    EXPECT_LT(started[0], ended[1]) << "the transfers overlap";
    EXPECT_LT(started[1], ended[0]) << "the transfers overlap";
}

int ConnectTo(const std::string& device) {
    const std::size_t colon = device.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(device.substr(colon + 1))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Reads the circuit into the reader until row 0 holds the text or the bounded wait runs out.
bool ReadUntilRow0(int fd, readertest::Reader& reader, const std::string& text) {
    for (int waits = 0; waits < 100; ++waits) {
        if (readertest::Row(reader, 0).find(text) != std::string::npos) return true;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        readertest::Feed(reader, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return false;
}

// Each line is a circuit of its own, listening on its own port; both are served while both
// are connected, the later circuit answered first when it asks first.
TEST(SimLines, TcpLinesServeConcurrentSessions) {
    Scratch scratch;
    WriteFile(scratch.Host("THERE"), "x");
    SimRun sim = StartSim(scratch, {"--lines", "2", "--link", "tcp"});
    ASSERT_EQ(sim.devices.size(), 2u);
    ASSERT_NE(sim.devices[0], sim.devices[1]);
    const int circuits[] = {ConnectTo(sim.devices[0]), ConnectTo(sim.devices[1])};
    ASSERT_GE(circuits[0], 0);
    ASSERT_GE(circuits[1], 0);
    readertest::Reader readers[2];
    for (readertest::Reader& reader : readers) readertest::ResetReader(reader, hostsim::TermType::Vt100);
    const std::string commands[] = {"IND$FILE GTP THERE\r", "IND$FILE GTP NOT-THERE\r"};
    const char* answers[] = {"Caaa", "HOST FILE NOT FOUND"};
    for (int i : {1, 0}) {
        ASSERT_EQ(write(circuits[i], commands[i].data(), commands[i].size()), static_cast<ssize_t>(commands[i].size()));
        EXPECT_TRUE(ReadUntilRow0(circuits[i], readers[i], answers[i]))
            << "line " << i + 1 << ": " << readertest::Row(readers[i], 0);
    }
    for (int fd : circuits) close(fd);
    EXPECT_EQ(WaitExit(sim.pid, 10), 1) << "line 1 left its download open";
    EXPECT_EQ(CountLines(ReadFile(sim.log), {"\"line\":1,", "\"result\":\"abandoned\""}), 1);
}

// A fault given for one line acts there only: line 2's host cancels its upload, line 1's
// upload of the same moment goes through.
TEST(SimLines, AFaultForOneLineActsOnThatLineOnly) {
    Scratch scratch;
    const std::string first = PatternBytes(8000, 3), second = PatternBytes(8000, 4);
    WriteFile(scratch.Pc("a"), first);
    WriteFile(scratch.Pc("b"), second);
    SimRun sim = StartSim(scratch, {"--lines", "2", "--line", "2", "--cancel-after", "1"});
    ASSERT_EQ(sim.devices.size(), 2u);
    const pid_t one = StartTavro(scratch, sim.devices[0], {"PUT", "pc/a", "FIRST"}, "1");
    const pid_t two = StartTavro(scratch, sim.devices[1], {"PUT", "pc/b", "SECOND"}, "2");
    EXPECT_EQ(WaitExit(one, 60), 0) << Diagnosis(scratch, sim);
    EXPECT_NE(WaitExit(two, 60), 0) << Diagnosis(scratch, sim);
    EXPECT_EQ(WaitExit(sim.pid, 30), 0) << "both transfers reached a closing screen\n" << Diagnosis(scratch, sim);
    EXPECT_TRUE(ReadFile(scratch.Host("FIRST")) == first);
    EXPECT_EQ(ReadFile(scratch.Host("SECOND")), "");
    const std::string log = ReadFile(sim.log);
    EXPECT_EQ(CountLines(log, {"\"kind\":\"cancel-after\""}), 1);
    EXPECT_EQ(CountLines(log, {"\"line\":2,", "\"kind\":\"cancel-after\""}), 1);
    EXPECT_EQ(CountLines(log, {"\"line\":1,", "\"ev\":\"transfer\"", "\"result\":\"complete\""}), 1);
    EXPECT_EQ(CountLines(log, {"\"line\":2,", "\"ev\":\"transfer\"", "TRANSFER CANCELED BY HOST"}), 1);
}

// --no-device: the line is listed, but nothing answers there; the lines around it work.
TEST(SimLines, ALineWithoutADeviceCannotBeOpenedAndTheOthersCan) {
    for (const char* link : {"pty", "tcp"}) {
        Scratch scratch;
        SimRun sim = StartSim(scratch, {"--link", link, "--lines", "3", "--line", "2", "--no-device", "--idle", "1"});
        ASSERT_EQ(sim.devices.size(), 3u) << link;
        for (std::size_t i = 0; i < 3; ++i) {
            const bool tcp = std::string(link) == "tcp";
            const int fd = tcp ? ConnectTo(sim.devices[i]) : open(sim.devices[i].c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            const int openError = errno;
            EXPECT_EQ(fd >= 0, i != 1) << link << " line " << i + 1 << ": " << sim.devices[i];
            if (i == 1 && !tcp) {
                EXPECT_EQ(openError, ENOENT) << sim.devices[i];
            }
            if (fd >= 0) close(fd);
        }
        EXPECT_EQ(WaitExit(sim.pid, 10), 0) << link << "\n" << ReadFile(sim.err);
    }
}

// The same data set from two lines at once: the one that asks second gets the host's "data
// set in use", and the host file is the first one's, whole.
TEST(SimLines, TheSameDataSetFromTwoLinesIsInUseForTheSecond) {
    Scratch scratch;
    const std::string contents[] = {PatternBytes(20000, 5), PatternBytes(20000, 6)};
    WriteFile(scratch.Pc("a"), contents[0]);
    WriteFile(scratch.Pc("b"), contents[1]);
    SimRun sim = StartSim(scratch, {"--lines", "2", "--cps", "20000"});
    ASSERT_EQ(sim.devices.size(), 2u);
    const pid_t tavros[] = {StartTavro(scratch, sim.devices[0], {"PUT", "pc/a", "SAME"}, "1"),
                            StartTavro(scratch, sim.devices[1], {"PUT", "pc/b", "SAME"}, "2")};
    const int exits[] = {WaitExit(tavros[0], 60), WaitExit(tavros[1], 60)};
    EXPECT_EQ(WaitExit(sim.pid, 30), 0) << Diagnosis(scratch, sim);
    const std::string log = ReadFile(sim.log);
    const int winner = CountLines(log, {"\"line\":1,", "\"result\":\"complete\""}) == 1 ? 0 : 1;
    const int loser = 1 - winner;
    EXPECT_EQ(exits[winner], 0) << Diagnosis(scratch, sim);
    EXPECT_NE(exits[loser], 0) << Diagnosis(scratch, sim);
    const std::string loserLine = "\"line\":" + std::to_string(loser + 1) + ",";
    EXPECT_EQ(CountLines(log, {loserLine, "\"ev\":\"transfer\"", "\"message\":\"INW0043E DATA SET IN USE\""}), 1)
        << Diagnosis(scratch, sim);
    EXPECT_EQ(CountLines(log, {"\"result\":\"complete\""}), 1);
    EXPECT_TRUE(ReadFile(scratch.Host("SAME")) == contents[winner]);
    EXPECT_NE(ReadFile(scratch.root + "/tavro-" + std::to_string(loser + 1) + ".err").find("DATA SET IN USE"),
              std::string::npos)
        << "tavro shows the host's message";
}

// One SIGTERM ends every line at once, however long their idle time, and the transfer open on
// one of them is abandoned.
TEST(SimLines, OneSignalEndsEveryLine) {
    Scratch scratch;
    SimRun sim = StartSim(scratch, {"--lines", "3", "--idle", "60"});
    ASSERT_EQ(sim.devices.size(), 3u);
    const int fd = open(sim.devices[1].c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string command = "IND$FILE PTP OPEN\r";
    ASSERT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    readertest::Reader reader;
    readertest::ResetReader(reader, hostsim::TermType::Vt100);
    ASSERT_TRUE(ReadUntilRow0(fd, reader, "Caaa")) << readertest::Row(reader, 0);
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(WaitExit(sim.pid, 5), 1) << "ended in time, with line 2's transfer open";
    close(fd);
    const std::string log = ReadFile(sim.log);
    EXPECT_EQ(CountLines(log, {"\"line\":2,", "\"result\":\"abandoned\""}), 1);
    EXPECT_EQ(CountLines(log, {"\"ev\":\"summary\""}), 3);
}

}  // namespace
}  // namespace linestest
