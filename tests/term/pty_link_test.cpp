// The pump on a real pseudo-terminal through the real LOCAL port driver: the
// converter writes into the master side, the driver reads the slave device.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "port/port_driver.h"
#include "port/port.h"
#include "term/escape_wait.h"
#include "term/parsers.h"
#include "term_script.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace {

class PtyLink : public RunFixture {
protected:
    int master = -1;
    int slave = -1;

    void SetUp() override {
        StartTermRun(*this, kVt100);
        UseRealClock();
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0) << std::strerror(errno);
        settings.device = name;
        port.driver = LocalPortDriver;
        OpenPort(port);
    }
    void TearDown() override {
        ClosePort(port);
        close(master);
        close(slave);
    }
    void Converter(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string ReadReply(size_t count) {
        std::string reply;
        while (reply.size() < count) {
            pollfd wait{master, POLLIN, 0};
            if (poll(&wait, 1, 2000) <= 0) break;
            char buffer[64];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        return reply;
    }
};

TEST_F(PtyLink, SequenceSplitAcrossWritesIsJoined) {
    std::thread converter([&] {
        Converter("HELLO" + Esc("[3"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Converter(";5HWORLD" + Esc("[1;1H") + "J");
    });
    for (int calls = 0; calls < 20 && hostScreen.cells[0] != 'J'; ++calls) PumpReceived(terminal, 2);
    converter.join();
    EXPECT_EQ(RowText(terminal, 0).substr(0, 6), "JELLO.");
    EXPECT_EQ(RowText(terminal, 2).substr(0, 10), "....WORLD.");
    // How the kernel splits the plain text between reads is its own affair;
    // the split sequence must still be read as one.
    EXPECT_EQ(consumedLog.find("no ansi"), std::string::npos) << consumedLog;
    EXPECT_NE(consumedLog.find("gotoxy/6"), consumedLog.rfind("gotoxy/6")) << consumedLog;
}

// A read that ends inside a sequence: what came before it is on the screen when
// the pump returns, and the start of the sequence stays held, not waited for, until
// the next call joins it with its rest.
TEST_F(PtyLink, TextBeforeASequenceCutShortIsShownAtOnce) {
    Converter("HELLO" + Esc("[3"));
    pollfd arrived{slave, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 2000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(PumpReceived(terminal, 2));
    EXPECT_EQ(RowText(terminal, 0).substr(0, 6), "HELLO.");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(terminal.received.bytes), terminal.received.held), Esc("[3"));
    EXPECT_TRUE(EscapeWaiting(terminal));
    Converter(";5HW");
    for (int calls = 0; calls < 5 && hostScreen.cells[2 * 80 + 4] != 'W'; ++calls) PumpReceived(terminal, 2);
    EXPECT_EQ(RowText(terminal, 2).substr(0, 6), "....W.");
    EXPECT_NE(consumedLog.find("gotoxy/6"), std::string::npos) << consumedLog;
}

TEST_F(PtyLink, CursorAddressReplyReachesTheConverter) {
    settings.termType = kFtterm;
    MoveCursor(terminal, 10, 3);
    Converter(Esc("5"));
    EXPECT_TRUE(PumpReceived(terminal, 2));
    EXPECT_EQ(ReadReply(4), "\x1bY\x23\x2a");
}

}  // namespace
