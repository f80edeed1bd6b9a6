// The pump on a real pseudo-terminal: the converter writes into the master
// side, the emulator reads the slave side through a minimal port driver of
// this test (the same WaitForBytes contract as the real drivers).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "port/port_driver.h"
#include "term/parsers.h"
#include "term_script.h"

namespace {

int linkFd = -1;

void PtyOpen() {}
void PtyClose() {}

void PtySend(uint16_t count, const uint8_t* bytes, const char*) {
    ASSERT_EQ(write(linkFd, bytes, count), count);
}

bool PtyWait(uint16_t count, uint16_t seconds) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(seconds * 1000);
    for (;;) {
        if (receiveBuffer.held >= count) {
            receiveBuffer.examined = count;
            receiveBuffer.bytes[receiveBuffer.held] = 0;
            return true;
        }
        ssize_t n = read(linkFd, receiveBuffer.bytes + receiveBuffer.held, kReceiveRoom - receiveBuffer.held);
        if (n > 0) {
            receiveBuffer.held = static_cast<uint16_t>(receiveBuffer.held + n);
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd wait{linkFd, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left));
    }
    receiveBuffer.examined = receiveBuffer.held;
    return false;
}

class PtyLink : public testing::Test {
protected:
    int master = -1;
    int slave = -1;

    void SetUp() override {
        StartTermRun(kVt100);
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
        linkFd = slave;
        portDriver = PortDriver{PtyOpen, PtyClose, PtySend, PtyWait};
    }
    void TearDown() override {
        close(master);
        close(slave);
        linkFd = -1;
    }
    void Converter(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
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
    for (int calls = 0; calls < 20 && hostScreen.cells[0] != 'J'; ++calls) PumpReceived(2);
    converter.join();
    EXPECT_EQ(RowText(0).substr(0, 6), "JELLO.");
    EXPECT_EQ(RowText(2).substr(0, 10), "....WORLD.");
    // How the kernel splits the plain text between reads is its own affair;
    // the split sequence must still be read as one.
    EXPECT_EQ(consumedLog.find("no ansi"), std::string::npos) << consumedLog;
    EXPECT_NE(consumedLog.find("gotoxy/6"), consumedLog.rfind("gotoxy/6")) << consumedLog;
}

TEST_F(PtyLink, CursorAddressReplyReachesTheConverter) {
    settings.termType = kFtterm;
    MoveCursor(10, 3);
    Converter(Esc("5"));
    EXPECT_TRUE(PumpReceived(2));
    EXPECT_EQ(ReadReply(4), "\x1bY\x23\x2a");
}

}  // namespace
