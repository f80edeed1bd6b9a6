// Opening one line of several: DEVICE='s entries, the line opened from those a
// line may take, and why each entry tried failed, against real pseudo-terminals,
// a device another program holds, and loopback listeners that refuse, answer
// busy or take the circuit.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <span>
#include <thread>

#include "core/run_state.h"
#include "core/settings.h"
#include "port/line_entries.h"
#include "port/link_fixtures.h"
#include "port/port.h"
#include "port/port_driver.h"

using namespace tavro;

namespace {

std::vector<std::string> Texts(const std::vector<LineEntry>& entries) {
    std::vector<std::string> texts;
    for (const LineEntry& entry : entries) texts.push_back(std::to_string(entry.place) + "=" + entry.text);
    return texts;
}

TEST(LineEntries, AreTheEntriesOfDeviceInOrderWithTheirPlaces) {
    struct Case {
        PortKind kind;
        int lines;
        std::string device;
        uint8_t portNumber;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {PortKind::Local, 1, "/dev/ttyS0", 0, {"0=/dev/ttyS0"}},
        {PortKind::Local, 3, "/dev/ttyS0,/dev/ttyS1, /dev/ttyUSB0 ", 0, {"0=/dev/ttyS0", "1=/dev/ttyS1", "2=/dev/ttyUSB0"}},
        {PortKind::Local, 1, "", 2, {"0=/dev/ttyS1"}},
        {PortKind::Int14, 4, "", 3, {"0=/dev/ttyS2"}},
        {PortKind::Local, 1, "", 0, {}},
        {PortKind::Nasi, 1, "", 2, {}},
        // A run of one line passes over an empty circuit, which keeps its number.
        {PortKind::Nasi, 1, "a:1,,b:2", 0, {"0=a:1", "2=b:2"}},
        {PortKind::Nasi, 1, ",,", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Settings settings;
        settings.portKind = c.kind;
        settings.lines = static_cast<uint8_t>(c.lines);
        settings.device = c.device;
        settings.portNumber = c.portNumber;
        EXPECT_EQ(Texts(LineEntries(settings)), c.expected);
    }
}

std::string ListOf(int count, const char* stem) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string(stem) + std::to_string(i);
    return list;
}

// Nine entries serve a run of one line as they always have; several lines take
// up to 32, each named once and none empty.
TEST(LineEntries, ABadListForSeveralLinesEndsTheRunWithItsFault) {
    struct Case {
        int lines;
        std::string device;
        const char* message;   // "" when the list is good
        size_t count;
    };
    const Case cases[] = {
        {1, ListOf(12, "h:"), "", 9},
        {2, ListOf(32, "/dev/ttyUSB"), "", 32},
        {2, ListOf(33, "/dev/ttyUSB"), "DEVICE= names 33 entries; at most 32 can be lines.", 0},
        {3, "/dev/ttyS0,,/dev/ttyS1", "Entry 2 of DEVICE= is empty.", 0},
        {3, "/dev/ttyS0,/dev/ttyS1,", "Entry 3 of DEVICE= is empty.", 0},
        {2, "/dev/ttyS0, /dev/ttyS0", "DEVICE= names /dev/ttyS0 twice.", 0},
        {2, "a:1,b\x1b:2,b\x1b:2", "DEVICE= names b^[:2 twice.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Settings settings;
        settings.portKind = PortKind::Nasi;
        settings.lines = static_cast<uint8_t>(c.lines);
        settings.device = c.device;
        size_t count = 0;
        EXPECT_EQ(FatalMessageOf([&] { count = LineEntries(settings).size(); }), c.message);
        EXPECT_EQ(count, c.count);
    }
}

std::vector<LineEntry> Entries(std::initializer_list<std::string> texts) {
    std::vector<LineEntry> entries;
    for (const std::string& text : texts) entries.push_back({static_cast<int>(entries.size()), text});
    return entries;
}

// The device paths of one line: a missing one and one another program holds are
// passed over with their reasons kept; the free pseudo-terminal becomes the line.
TEST(LineOpening, ADeviceLineOpensTheFirstEntryThatOpensAndKeepsWhyTheOthersFailed) {
    PtyPeer held, free;
    DeviceHolder holder(held.path);
    LinkRun run;
    run.settings.device = held.path;   // the CONNECTION line names the device opened
    SelectPortDriver(run.port);
    std::vector<LineEntry> entries = Entries({"/dev/tavro-no-such-line", held.path, free.path});
    ASSERT_TRUE(OpenLine(run.port, entries));
    ASSERT_TRUE(run.port.opening.opened);
    EXPECT_EQ(run.port.opening.opened->place, 2);
    EXPECT_EQ(run.portLink.line.path, free.path);
    EXPECT_TRUE(run.runState.portOpen);
    ASSERT_EQ(run.port.opening.failures.size(), 2u);
    const EntryFailure& missing = run.port.opening.failures[0];
    EXPECT_EQ(missing.entry.place, 0);
    EXPECT_EQ(missing.message, "No port found at specified address.");
    ASSERT_FALSE(missing.reasons.empty());
    EXPECT_NE(missing.reasons[0].find("/dev/tavro-no-such-line: open: No such file"), std::string::npos);
    const EntryFailure& busy = run.port.opening.failures[1];
    EXPECT_EQ(busy.message, "Error opening communications port.");
    EXPECT_NE(busy.reasons[0].find(held.path + ": locked by another program"), std::string::npos) << busy.reasons[0];
    EXPECT_NE(run.SystemReasons().find(busy.reasons[0]), std::string::npos) << "also noted for stderr";

    free.Write("hello");
    ASSERT_TRUE(WaitForBytes(run.port, run.receiveBuffer, 5, 2));
    EXPECT_EQ(run.HeldBytes(), "hello");
}

// A line whose entries all fail says why without ending the run; OpenPort, the
// opening of a run of one line, ends it with the message of today.
TEST(LineOpening, NoEntryThatOpensIsNoFatalErrorUntilTheRunHasOneLine) {
    struct Case {
        PortKind kind;
        std::string device;
        std::string notOpened;
    };
    const Case cases[] = {
        {PortKind::Local, "/dev/tavro-no-such-line", "No port found at specified address."},
        {PortKind::Int14, "/dev/null", "No port found at specified address."},
        {PortKind::Local, "", "Invalid port number specified."},
        {PortKind::Nasi, RefusingAddress(), "NASI/NCSI virtual circuit not found."},
        {PortKind::Nasi, "", "NASI/NCSI not loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        LinkRun run;
        run.settings.portKind = c.kind;
        run.settings.device = c.device;
        SelectPortDriver(run.port);
        std::vector<LineEntry> entries = LineEntries(run.settings);
        bool opened = true;
        EXPECT_EQ(FatalMessageOf([&] { opened = OpenLine(run.port, entries); }), "");
        EXPECT_FALSE(opened);
        EXPECT_EQ(run.port.opening.notOpened, c.notOpened);
        EXPECT_EQ(run.port.opening.failures.size(), entries.size());
        EXPECT_FALSE(run.runState.portOpen);
        EXPECT_EQ(FatalMessageOf([&] { OpenPort(run.port); }), c.notOpened);
    }
}

// A terminal server's busy port: it takes the connection, says why and closes.
struct BusyServer {
    TcpListener listener;
    std::thread answer;
    BusyServer()
        : answer([this] {
              int peer = listener.Accept();
              WriteSocketAll(peer, "Port already in use\r\n");
              close(peer);
          }) {}
    ~BusyServer() { answer.join(); }
};

// Circuits are tried in turn: one refusing and one busy are passed over with
// their reasons, the one that answers is the line; the next line takes only the
// circuits after it.
TEST(LineOpening, ACircuitLineTakesTheFirstCircuitThatAnswersAndTheNextLineTheOnesAfter) {
    BusyServer busy;
    TcpListener first, second;
    LinkRun one, two;
    for (LinkRun* run : {&one, &two}) {
        run->settings.portKind = PortKind::Nasi;
        run->settings.lines = 2;
        run->settings.device = RefusingAddress() + "," + busy.listener.Address() + "," + first.Address() + "," +
                               second.Address();
        SelectPortDriver(run->port);
    }
    std::vector<LineEntry> entries = LineEntries(one.settings);
    ASSERT_EQ(entries.size(), 4u);
    ASSERT_TRUE(OpenLine(one.port, entries));
    EXPECT_EQ(one.port.opening.opened->place, 2);
    EXPECT_EQ(one.runState.circuit, 2);
    ASSERT_EQ(one.port.opening.failures.size(), 2u);
    EXPECT_NE(one.port.opening.failures[0].reasons[0].find("Circuit 0 ("), std::string::npos);
    EXPECT_NE(one.port.opening.failures[1].reasons[0].find("Circuit 1 (" + busy.listener.Address() +
                                                           ") passed over, busy"),
              std::string::npos)
        << one.port.opening.failures[1].reasons[0];
    EXPECT_NE(one.port.opening.failures[1].reasons[0].find("Port already in use"), std::string::npos);

    size_t next = static_cast<size_t>(one.port.opening.opened->place) + 1;
    ASSERT_TRUE(OpenLine(two.port, std::span<const LineEntry>(entries).subspan(next)));
    EXPECT_EQ(two.port.opening.opened->place, 3);
    EXPECT_TRUE(two.port.opening.failures.empty());

    int peerOne = first.Accept(), peerTwo = second.Accept();
    WriteSocketAll(peerOne, "one");
    WriteSocketAll(peerTwo, "two");
    ASSERT_TRUE(WaitForBytes(one.port, one.receiveBuffer, 3, 2));
    ASSERT_TRUE(WaitForBytes(two.port, two.receiveBuffer, 3, 2));
    EXPECT_EQ(one.HeldBytes(), "one");
    EXPECT_EQ(two.HeldBytes(), "two");
    close(peerOne);
    close(peerTwo);
}

}  // namespace
