// The LOCAL driver against real pseudo-terminals.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/fatal_signals.h"
#include "core/settings.h"
#include "port/link_fixtures.h"
#include "port/port_driver.h"
#include "port/port_link.h"
#include "port/serial_line.h"

using namespace tavro;

namespace {

// The LOCAL driver opened on the device at `path`.
void OpenLocalOn(LinkRun& run, const std::string& path) {
    run.settings.device = path;
    LocalPortDriver.OpenPort(run.port);
}

// `peer` is a member of the derived class, so it is destroyed before the run in the base: the
// master side is gone by the time the run closes a port that a test left open.
class LocalPort : public LinkFixture {
protected:
    void OpenOn(const std::string& path) { OpenLocalOn(*this, path); }
    void Send(const std::string& bytes) {
        // The length travels as 16 bits, so a test string must stay below 65536 bytes.
        LocalPortDriver.SendBytes(port, static_cast<uint16_t>(bytes.size()),
                                  reinterpret_cast<const uint8_t*>(bytes.data()), "TEST");
    }
    termios Line() const {
        // Reads the settings through the driver's own descriptor, so it tells something only while
        // the port is open; on a closed one tcgetattr fails and the zeroed structure comes back.
        termios now{};
        tcgetattr(portLink.line.fd, &now);
        return now;
    }
    PtyPeer peer;
};

std::string AllBytesExcept(std::string_view left_out) {
    std::string bytes;
    // The counter is an int because an 8-bit one would wrap before reaching 256. An empty
    // `left_out` gives all 256 values, NUL included.
    for (int b = 0; b < 256; ++b)
        if (left_out.find(static_cast<char>(b)) == std::string_view::npos) bytes += static_cast<char>(b);
    return bytes;
}

// Sets the pseudo-terminal as another program might have left it.
void LeaveDeviceAt(const std::string& path, speed_t speed, tcflag_t format) {
    // The settings outlast this close because the fixture's `peer` keeps the master side open, and
    // the terminal lives on with it.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfsetspeed(&t, speed);
    // The old size, parity and stop bits are cleared first, so `format` alone decides them; or-ing
    // CS8 | CSTOPB onto the old flags could leave parity on.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | format;
    tcsetattr(fd, TCSANOW, &t);
    close(fd);
}

TEST_F(LocalPort, OpensRawWithFlowControlAndShowsTheDevicesOwnRateAndFormat) {
    // A pseudo-terminal keeps a rate and the stop bits, but always runs 8 bits
    // without parity.
    LeaveDeviceAt(peer.path, B2400, CS8 | CSTOPB);
    // Neither a rate nor a format is given in the settings, so the driver has to leave 2400 and
    // two stop bits as it finds them and read them back for the CONNECTION line.
    OpenOn(peer.path);
    EXPECT_TRUE(runState.portOpen);
    termios t = Line();
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_TRUE((t.c_iflag & IXON) && (t.c_iflag & IXOFF));
    EXPECT_TRUE((t.c_cflag & CLOCAL) && (t.c_cflag & CREAD));
    EXPECT_FALSE(t.c_cflag & HUPCL);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(ConnectionRow(console, 4), "Using LOCAL port");
    EXPECT_EQ(ConnectionRow(console, 5), peer.path + ", 2400 8-N-2");
}

TEST_F(LocalPort, SetsRateAndFormatOnlyWhenGivenAndReportsWhatTheDeviceRefuses) {
    struct Case {
        uint16_t divisor;
        uint8_t data, parity, stop;
        const char* shownOrRefused;
    };
    // The rate is 115200 divided by the divisor: 12 gives 9600, 96 gives 1200, and 5 would give
    // 23040, which is refused. Data code 3 stands for 8 bits and 2 for 7; stop code 0 shows as 1
    // and 1 as 2.
    const Case cases[] = {
        {12, 3, 0, 0, "9600 8-N-1"},
        {1, 3, 0, 1, "115200 8-N-2"},
        {96, 3, 0, 0, "1200 8-N-1"},
        {5, 3, 0, 0, "Can't set baud rate."},   // no such rate
        // A pseudo-terminal has no parity nor 7 data bits, and that is no error.
        {24, 2, 2, 0, "4800 8-N-1"},
        {24, 3, 4, 1, "4800 8-N-2"},
    };
    for (const Case& c : cases) {
        LinkRun run;
        run.settings.baudGiven = run.settings.bitsGiven = true;
        run.settings.baudDivisor = c.divisor;
        run.settings.dataBitsCode = c.data;
        run.settings.parityCode = c.parity;
        run.settings.stopBitsCode = c.stop;
        std::string message = FatalMessageOf([&] { OpenLocalOn(run, peer.path); });
        // An empty message means the open went through, so the expected text is the tail of the
        // CONNECTION line; otherwise it is the fatal message itself.
        if (message.empty()) EXPECT_EQ(ConnectionRow(run.console, 5), peer.path + ", " + c.shownOrRefused);
        else EXPECT_EQ(message, c.shownOrRefused);
        EXPECT_TRUE(run.runState.portOpen) << "a refused setting leaves the port to be closed";
        // The cases share one pseudo-terminal, so each must let go of it before the next run opens
        // the same path.
        LocalPortDriver.ClosePort(run.port);
    }
}

TEST_F(LocalPort, PortNumberNamesTheStandardDeviceAndAddress) {
    // /dev/ttyS<n-1> and the default table; the device need not exist here.
    settings.portNumber = 2;
    std::string message = FatalMessageOf([this] { LocalPortDriver.OpenPort(port); });
    // Whether the machine has a usable second serial port is unknown, so both outcomes are
    // accepted. The address and interrupt are checked after either one, which requires the driver
    // to set them even when the open fails.
    if (message.empty()) {
        EXPECT_EQ(ConnectionRow(console, 5).substr(0, 5), "COM2,");
        EXPECT_NE(ConnectionRow(console, 5).find(", 02F8 i3"), std::string::npos);
    } else {
        EXPECT_EQ(message, "No port found at specified address.");
        EXPECT_NE(SystemReasons().find("/dev/ttyS1"), std::string::npos);
    }
    EXPECT_EQ(portLink.address, 0x2F8);
    EXPECT_EQ(portLink.irq, 3);

    LinkRun ps2;
    ps2.settings.portNumber = 3;
    ps2.settings.ps2Ports = true;
    // The message is ignored, since only the table lookup matters here: with `ps2Ports` set, port
    // 3 must come out at 0x3220 with interrupt 3.
    FatalMessageOf([&ps2] { LocalPortDriver.OpenPort(ps2.port); });
    EXPECT_EQ(ps2.portLink.address, 0x3220);
    EXPECT_EQ(ps2.portLink.irq, 3);
}

TEST_F(LocalPort, EveryOpenFailureHasItsMessageAndTheReason) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("port-open-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "plain") << "not a device";
    struct Case {
        std::string device;
        const char* message;
        const char* reason;
        const char* named = nullptr;   // the entry the reasons name, when DEVICE= holds several
    };
    const Case cases[] = {
        {(dir / "missing").string(), "No port found at specified address.", "No such file or directory"},
        {"/dev/null", "No port found at specified address.", "not a terminal"},
        {(dir / "plain").string(), "No port found at specified address.", "not a terminal"},
        {dir.string(), "No port found at specified address.", "Is a directory"},
        // A circuit given to a device driver: what it needs is said.
        {"telnet:127.0.0.1:5000", "No port found at specified address.", "names a circuit (host:port), which needs NETWORK=NASI"},
        {"127.0.0.1:23,127.0.0.1:24", "No port found at specified address.", "which needs NETWORK=NASI",
         "DEVICE=127.0.0.1:24 names a circuit"},
    };
    for (const Case& c : cases) {
        LinkRun run;
        run.settings.device = c.device;
        EXPECT_EQ(FatalMessageOf([&run] { LocalPortDriver.OpenPort(run.port); }), c.message) << c.device;
        // The reasons must name the device as well as the cause. For a list, the whole DEVICE=
        // text would not appear, so `named` gives the single entry to look for.
        EXPECT_NE(run.SystemReasons().find(c.named ? c.named : c.device), std::string::npos) << run.SystemReasons();
        EXPECT_NE(run.SystemReasons().find(c.reason), std::string::npos) << run.SystemReasons();
        EXPECT_FALSE(run.runState.portOpen);
    }
    std::filesystem::remove_all(dir);

    LinkRun noDevice;
    EXPECT_EQ(FatalMessageOf([&noDevice] { LocalPortDriver.OpenPort(noDevice.port); }),
              "Invalid port number specified.");
}

TEST_F(LocalPort, ADeviceInUseByAnotherProcessIsRefusedAndTheHolderNamed) {
    // The constructor returns only after the child has tried for its lock, so the open below
    // cannot run ahead of it. The child's pid is the one the reason must name.
    DeviceHolder holder(peer.path);
    settings.device = peer.path;
    EXPECT_EQ(FatalMessageOf([this] { LocalPortDriver.OpenPort(port); }), "Error opening communications port.");
    EXPECT_NE(SystemReasons().find("in use by process " + std::to_string(holder.pid)), std::string::npos)
        << SystemReasons();
    EXPECT_FALSE(runState.portOpen);
}

TEST_F(LocalPort, BytesGoOutUnchangedAndComeInUnchangedButForFlowControl) {
    OpenOn(peer.path);
    // Outgoing data may hold XON and XOFF themselves, because IXON acts only on what the terminal
    // receives.
    std::string every = AllBytesExcept("");
    Send(every);
    EXPECT_EQ(peer.Read(), every);

    // Incoming 0x11 and 0x13 would be taken as flow control and never reach the buffer, so 254
    // values are sent and the wait asks for just that many.
    std::string data = AllBytesExcept("\x11\x13");
    peer.Write(data);
    ASSERT_TRUE(LocalPortDriver.WaitForBytes(port, receiveBuffer, static_cast<uint16_t>(data.size()), 2));
    EXPECT_EQ(HeldBytes(), data);
}

TEST_F(LocalPort, XoffFromThePeerHoldsTransmissionUntilXon) {
    OpenOn(peer.path);
    // The marker shows that the XOFF before it has been taken in.
    peer.Write("\x13M");
    ASSERT_TRUE(LocalPortDriver.WaitForBytes(port, receiveBuffer, 1, 2));
    EXPECT_EQ(HeldBytes(), "M");
    bool heldBack = false;
    // The converter works in its own thread so that XON still comes if Send waits for its output
    // to drain. It first looks for 300 ms of silence, which shows the XOFF is being obeyed.
    std::thread converter([&] {
        heldBack = !peer.Readable(300);
        peer.Write("\x11");
    });
    Send("ENTER");
    // The join has to come before `heldBack` is read, as the other thread writes it without a
    // lock.
    converter.join();
    EXPECT_TRUE(heldBack);
    EXPECT_EQ(peer.Read(), "ENTER");
}

TEST_F(LocalPort, CloseDrainsAndPutsTheSavedSettingsBack) {
    OpenOn(peer.path);
    Send("bye");
    LocalPortDriver.ClosePort(port);
    EXPECT_FALSE(runState.portOpen);
    EXPECT_EQ(portLink.line.fd, -1);
    // Reading only after the close shows that closing did not throw away bytes still on their way
    // out.
    EXPECT_EQ(peer.Read(), "bye");
    int fd = open(peer.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the device is free again";
    termios after{};
    tcgetattr(fd, &after);
    EXPECT_TRUE(after.c_lflag & ICANON) << "the saved settings are back";
    EXPECT_FALSE(after.c_cflag & HUPCL) << "DTR stays up after close";
    close(fd);
}

// A line left behind by an exception, or replaced while open, is put back by its owner.
TEST_F(LocalPort, ALineThatGoesOutOfUseOpenIsPutBackAndFreed) {
    // When `replaced` is false the destructor must restore the device at the end of the block;
    // when true, the move assignment must do it before taking over the empty line.
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by another" : "destroyed");
        {
            SerialLine line;
            OpenSerialLine(port, line, peer.path);
            MakeLineRaw(port, line);
            if (replaced) line = SerialLine{};
        }
        int fd = open(peer.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << "the device is free again";
        termios after{};
        tcgetattr(fd, &after);
        EXPECT_TRUE(after.c_lflag & ICANON) << "the saved settings are back";
        close(fd);
    }
}

// A line moved to another owner is guarded with that owner's saved settings: a
// fatal signal after the first owner's copy has changed puts the device's own
// settings back, not what the moved-from object holds.
TEST_F(LocalPort, AMovedLineIsPutBackFromItsNewOwnerOnAFatalSignal) {
    // The signal kills the process that raises it, so this happens in a child, and the handlers
    // are installed only there. The parent keeps the master open, so the terminal and its settings
    // survive the child for the check below.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstallFatalSignalHandlers();
        auto* first = new SerialLine;
        OpenSerialLine(port, *first, peer.path);
        MakeLineRaw(port, *first);
        SerialLine second;
        second = std::move(*first);
        // Zero has ICANON clear, so settings restored from this object would fail the last check.
        first->saved.c_lflag = 0;   // what a guard left on the moved-from object would put back
        raise(SIGUSR1);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The handler must let the process die of the signal once the line is restored; if raise
    // returned, the child would exit with 0 and this would fail.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1);
    int fd = open(peer.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the device is free again";
    termios after{};
    tcgetattr(fd, &after);
    EXPECT_TRUE(after.c_lflag & ICANON) << "the saved settings are back";
    close(fd);
}

TEST_F(LocalPort, ClosingWhatWasNeverOpenedDoesNothing) {
    LocalPortDriver.ClosePort(port);
    EXPECT_FALSE(runState.portOpen);
}

TEST_F(LocalPort, APeerThatGoesAwayEndsTheRunAsALostLink) {
    OpenOn(peer.path);
    peer.Write("ab");
    ASSERT_TRUE(LocalPortDriver.WaitForBytes(port, receiveBuffer, 2, 2));
    peer.Close();
    // The count is the total held, not the number of new bytes: with 2 in the buffer, asking for 3
    // forces another read, which meets the closed peer.
    EXPECT_EQ(FatalMessageOf([this] { LocalPortDriver.WaitForBytes(port, receiveBuffer, 3, 5); }),
              "Communications link lost.");
    EXPECT_NE(SystemReasons().find("Link lost"), std::string::npos);
    // The end of the run still sends CANCEL and the postamble: they are dropped.
    EXPECT_EQ(FatalMessageOf([this] { Send("PF2"); }), "");
    LocalPortDriver.ClosePort(port);
    EXPECT_FALSE(runState.portOpen);
}

TEST_F(LocalPort, APeerThatGoesAwayDuringASendEndsTheRunAsALostLink) {
    OpenOn(peer.path);
    peer.Close();
    // Nothing is read between the close and the send, so the send itself has to discover the loss.
    EXPECT_EQ(FatalMessageOf([this] { Send(std::string(5000, 'x')); }), "Communications link lost.");
}

}  // namespace
