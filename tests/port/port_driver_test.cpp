// The driver table: the choice of NETWORK= fills all four places at once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/tick_clock.h"
#include "port/port.h"
#include "port/port_driver.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

bool SameDriver(const PortDriver& a, const PortDriver& b) {
    return a.OpenPort == b.OpenPort && a.ClosePort == b.ClosePort && a.SendBytes == b.SendBytes &&
           a.WaitForBytes == b.WaitForBytes && a.WaitForBytesTicks == b.WaitForBytesTicks;
}

TEST(PortDriverTable, SelectionFillsEveryPlaceWithTheChosenDriver) {
    struct Case {
        PortKind kind;
        const PortDriver* driver;
    };
    const Case cases[] = {{PortKind::Local, &LocalPortDriver},
                          {PortKind::Int14, &Int14PortDriver},
                          {PortKind::Nasi, &NasiPortDriver}};
    for (const Case& c : cases) {
        TestRun run;   // the scripted port is in the table now
        run.settings.portKind = c.kind;
        SelectPortDriver(run.port);
        EXPECT_TRUE(SameDriver(run.port.driver, *c.driver)) << static_cast<int>(c.kind);
    }
    EXPECT_FALSE(SameDriver(LocalPortDriver, Int14PortDriver));
    EXPECT_FALSE(SameDriver(Int14PortDriver, NasiPortDriver));
}

// Every kind has its own row, and no two rows answer to the same NETWORK= letter.
TEST(PortDriverTable, OneNetworkRowForEachKind) {
    std::set<int> kinds;
    std::set<char> letters;
    for (const NetworkDriver& network : NetworkDrivers()) {
        EXPECT_TRUE(kinds.insert(static_cast<int>(network.kind)).second) << network.connectionTitle;
        EXPECT_TRUE(letters.insert(network.letter).second) << network.letter;
        EXPECT_EQ(&NetworkDriverFor(network.kind), &network);
        EXPECT_EQ(NetworkDriverChosenBy(std::string(1, static_cast<char>(network.letter + 'a' - 'A')) + "xyz"),
                  &network);
    }
    EXPECT_EQ(kinds, (std::set<int>{static_cast<int>(PortKind::Local), static_cast<int>(PortKind::Int14),
                                    static_cast<int>(PortKind::Nasi)}));
    EXPECT_EQ(NetworkDriverChosenBy("LOCAL"), &NetworkDriverFor(PortKind::Local));
    EXPECT_EQ(NetworkDriverChosenBy("X"), nullptr);
    EXPECT_EQ(NetworkDriverChosenBy(""), nullptr);
}

// Keys go a byte a send, four ticks after each, zero bytes included; an empty
// key sends nothing at all.
TEST(PortDriverTable, KeysGoByteByByteWithTheirGap) {
    struct Case {
        KeySequence key;
        std::vector<std::string> sends;
    };
    const Case cases[] = {
        {KeySequence{}, {}},
        {KeySequence{1, {0x0D}}, {"\r"}},
        {KeySequence{3, {0x1B, 0x00, 'C'}}, {"\x1b", std::string(1, '\0'), "C"}},
    };
    for (const Case& c : cases) {
        TestRun run;
        SendKeyBytewise(run.port, c.key, "KEY");
        ASSERT_EQ(run.scriptedPort.sent.size(), c.sends.size());
        for (size_t i = 0; i < c.sends.size(); ++i) {
            EXPECT_EQ(run.scriptedPort.sent[i].bytes, c.sends[i]);
            EXPECT_EQ(run.scriptedPort.sent[i].label, "KEY");
            EXPECT_EQ(run.scriptedPort.sent[i].atTick, 4 * i);
        }
        EXPECT_EQ(run.ReadTicks(), 4 * c.sends.size());
    }
}

// What DEVICE= named fills the CONNECTION line: a long name keeps its end and the
// detail in the box's 29 characters, and a control character arrives escaped.
TEST(PortDriverTable, TheConnectionLineNamesTheDeviceWithinTheBox) {
    struct Case {
        const char* name;
        const char* detail;
        const char* shown;
    };
    const Case cases[] = {
        {"/dev/pts/3", "38400 8-N-1", "/dev/pts/3, 38400 8-N-1"},
        {"/dev/ttyUSB0", "", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0", "9600 7-E-1", "...5BI-if00-port0, 9600 7-E-1"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0", "", "...FT232R_A50285BI-if00-port0"},
        {"/tmp/\x1b[2Jline", "", "/tmp/^[[2Jline"},
    };
    for (const Case& c : cases) {
        std::string line = ConnectionText(c.name, c.detail);
        EXPECT_EQ(line, c.shown) << c.name;
        EXPECT_LE(line.size(), 29u) << c.name;
    }
}

}  // namespace

// A circuit gives up the middle of its host: its kind and its port stay in view.
TEST(PortDriverTable, TheConnectionLineOfACircuitKeepsItsKindAndPort) {
    struct Case {
        const char* name;
        const char* detail;
        const char* shown;
    };
    const Case cases[] = {
        {"telnet:ts1:2002", "circuit 1", "telnet:ts1:2002, circuit 1"},
        {"telnet:127.0.0.1:7061", "circuit 0", "telnet:127...:7061, circuit 0"},
        {"telnet:127.0.0.1:17061", "circuit 0", "telnet:12...:17061, circuit 0"},
        {"telnet:termsrv.example.com:2002", "9600 7-E-1", "telnet:te...:2002, 9600 7-E-1"},
        {"termsrv.example.com:2002", "circuit 1", "termsrv.ex...:2002, circuit 1"},
        {"[fe80::1]:7001", "circuit 0", "[fe80::1]:7001, circuit 0"},
        {"telnet:termsrv.example.com:655", "115200 8-N-1", "telnet:t...:655, 115200 8-N-1"},
        // No room for the kind and the port both: the end stays, as for a path.
        {"telnet:termsrv.example.com:65535", "115200 8-N-1", "...le.com:65535, 115200 8-N-1"},
    };
    for (const Case& c : cases) {
        std::string line = CircuitConnectionText(c.name, c.detail);
        EXPECT_EQ(line, c.shown) << c.name;
        EXPECT_LE(line.size(), 29u) << c.name;
    }
}
