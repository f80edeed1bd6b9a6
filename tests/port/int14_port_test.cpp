// The INT14 driver over a pty: the device as the system left it, one byte a
// read step, never counted as open.
#include <fcntl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "port/link_fixtures.h"
#include "port/port_driver.h"
#include "port/port_link.h"
#include "port/serial_line.h"

using namespace tavro;

namespace {

class Int14Port : public LinkFixture {
protected:
    void SetUp() override { settings.device = peer.path; }
    PtyPeer peer;
};

TEST_F(Int14Port, OpensWithoutCountingAsOpenAndShowsTheRedirection) {
    Int14PortDriver.OpenPort(port);
    EXPECT_FALSE(runState.portOpen);
    EXPECT_EQ(ConnectionRow(console, 4), "Using INT14 redirection");
    EXPECT_EQ(ConnectionRow(console, 5), peer.path);
    termios t{};
    tcgetattr(portLink.line.fd, &t);
    EXPECT_FALSE(t.c_iflag & IXON) << "no flow control of its own";
    Int14PortDriver.ClosePort(port);
    EXPECT_GE(portLink.line.fd, 0) << "ClosePort leaves the line alone";
}

// With no device set, port number 2 is shown as COM2 and opened as /dev/ttyS1. Whether this
// machine has that port decides the branch, so both outcomes are accepted, each with its own
// check.
TEST_F(Int14Port, WithoutDeviceThePortNumberNamesIt) {
    settings.device.clear();
    settings.portNumber = 2;
    std::string message = FatalMessageOf([this] { Int14PortDriver.OpenPort(port); });
    if (message.empty()) EXPECT_EQ(ConnectionRow(console, 5), "COM2");
    else EXPECT_NE(SystemReasons().find("/dev/ttyS1"), std::string::npos);
}

TEST_F(Int14Port, EveryByteValuePassesBothWays) {
    Int14PortDriver.OpenPort(port);
    std::string every;
    // The 256 values include 11 and 13 hex (XON and XOFF), CR, LF and the terminal's signal
    // characters, so a line that still interpreted one of them would change or lose a byte.
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    Int14PortDriver.SendBytes(port, 256, reinterpret_cast<const uint8_t*>(every.data()), "TEST");
    EXPECT_EQ(peer.Read(), every);
    peer.Write(every);
    ASSERT_TRUE(Int14PortDriver.WaitForBytes(port, receiveBuffer, 256, 2));
    EXPECT_EQ(HeldBytes(), every);
}

TEST_F(Int14Port, OneReadStepMovesOneByte) {
    Int14PortDriver.OpenPort(port);
    peer.Write("abc");
    pollfd ready{portLink.line.fd, POLLIN, 0};
    // Waits until input is there, so that the wait of 0 below cannot miss it.
    poll(&ready, 1, 1000);
    EXPECT_FALSE(Int14PortDriver.WaitForBytes(port, receiveBuffer, 1000, 0));
    EXPECT_EQ(HeldBytes(), "a");
    // The count is of bytes held in total, not of new ones: the a already there and two more steps
    // make 3.
    EXPECT_TRUE(Int14PortDriver.WaitForBytes(port, receiveBuffer, 3, 1));
    EXPECT_EQ(HeldBytes(), "abc");
}

}  // namespace
