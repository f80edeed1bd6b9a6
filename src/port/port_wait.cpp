#include "port/port_wait.h"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port.h"
#include "port/receive_buffer.h"

namespace {

constexpr short kLinkTrouble = POLLHUP | POLLERR | POLLNVAL;
constexpr long kStalledWaitTicks = 2 * kTicksPerSecond;

[[noreturn]] void LinkFailed(Port& port, const char* what, int error) {
    LinkLost(port, std::string(what) + ": " + std::strerror(error));
}

// Nothing to read is normal, unless poll() has already said the line hung up.
size_t NothingToRead(Port& port) {
    if (port.link.hangupSeen) LinkLost(port, "the line hung up");
    return 0;
}

size_t WriteResult(Port& port, ssize_t written, const char* what) {
    if (written >= 0) return static_cast<size_t>(written);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (port.link.hangupSeen) LinkLost(port, "the line hung up");
        return 0;
    }
    LinkFailed(port, what, errno);
}

// Once the user or the time limit has given up on a stuck link, the sends of the
// run's end (CANCEL, the postamble) wait only a short while each, so that leaving
// the run cannot hang.
bool AwaitRoomBriefly(Port& port, int fd) {
    port.reports.console.CheckKeyboard();
    return AwaitLink(port, fd, POLLOUT, kStalledWaitTicks);
}

// A send held back for longer than a short stall is noted once, and so is its end:
// the trace shows a lone XOFF that no XON followed.
struct HeldBack {
    uint32_t since;    // the link's last progress
    bool noted = false;
};

uint32_t SendLimitTicks(const Settings& settings) {
    return uint32_t{settings.timeoutSeconds} * settings.timeoutRetries * kTicksPerSecond;
}

[[noreturn]] void GiveUpSend(const LinkIo& link, size_t count) {
    NoteSystemReason(link.port.runState,
                     FormatMessage("%s; %zu bytes not sent after %u s", link.HeldBackReason(link.port).c_str(), count,
                                   SendLimitTicks(link.port.settings) / kTicksPerSecond));
    FatalError("Timeout limit reached while waiting for frame.");
}

// Waits for the link to take bytes again, up to the send's time limit; the
// keyboard can end the wait sooner.
void AwaitRoom(const LinkIo& link, HeldBack& held, size_t count) {
    Port& port = link.port;
    port.link.stalled = true;   // stays set when the wait ends the run
    port.reports.console.CheckKeyboard();
    uint32_t limit = SendLimitTicks(port.settings);
    uint32_t elapsed = ElapsedTicks(held.since, ReadTicks());
    if (elapsed >= limit) GiveUpSend(link, count);
    if (!held.noted && elapsed >= kStalledWaitTicks) {
        held.noted = true;
        TraceNote("Output held back: " + link.HeldBackReason(port));
    }
    uint32_t until = held.noted ? limit : std::min<uint32_t>(kStalledWaitTicks, limit);
    AwaitLink(port, link.fd, POLLOUT, until - elapsed);
}

void NoteNotSent(size_t count, const char* reason) {
    TraceNote(FormatMessage("%zu bytes not sent: %s", count, reason));
}

}  // namespace

bool AwaitLink(Port& port, int fd, short events, long ticks) {
    const ConsoleReport& console = port.reports.console;
    pollfd fds[3] = {{events ? fd : -1, events, 0},
                     {console.KeyboardFd(), POLLIN, 0},
                     {console.KeyboardWakeFd(), POLLIN, 0}};
    int timeout = ticks < 0 ? -1 : TicksToMilliseconds(static_cast<uint32_t>(ticks));
    // On a terminal, a first look without waiting spares a redraw when the link
    // is ready; without one there is nothing to redraw.
    int ready = console.OnTerminal() ? poll(fds, 3, 0) : 0;
    if (ready == 0 && timeout != 0) {
        console.Refresh();   // the screen is up to date while the program sleeps
        ready = poll(fds, 3, timeout);
    }
    if (ready < 0 && errno != EINTR) LinkLost(port, std::string("poll: ") + std::strerror(errno));
    if (fds[0].revents & kLinkTrouble) port.link.hangupSeen = true;
    return ready != 0;
}

bool WaitForLinkBytes(const LinkIo& link, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return WaitForLinkBytesTicks(link, buffer, count, uint32_t{seconds} * kTicksPerSecond);
}

bool WaitForLinkBytesTicks(const LinkIo& link, ReceiveBuffer& buffer, uint16_t count, uint32_t limit) {
    Port& port = link.port;
    if (buffer.held >= count) {
        buffer.examined = count;
        return true;
    }
    uint32_t start = ReadTicks();
    // A wait that follows a read which emptied the link starts with poll(): a read
    // would only find nothing.  A wait of 0 ticks always makes its one read.
    bool readFirst = limit == 0 || !port.link.drained;
    for (;;) {
        port.reports.console.CheckKeyboard();
        uint16_t room = static_cast<uint16_t>(kReceiveRoom - buffer.held);
        if (room > 0 && readFirst) {
            uint16_t got = link.ReadStep(port, buffer.bytes + buffer.held, room);
            port.link.drained = got < room;
            buffer.held = static_cast<uint16_t>(buffer.held + got);
        }
        readFirst = true;
        if (buffer.held >= count) {
            buffer.examined = count;
            buffer.bytes[buffer.held] = 0;
            return true;
        }
        uint32_t elapsed = ElapsedTicks(start, ReadTicks());
        if (elapsed >= limit) break;
        // A full buffer cannot take what the link has, so only the keyboard can
        // shorten the rest of the wait.
        uint32_t left = limit - elapsed;
        if (!AwaitLink(port, link.fd, room > 0 ? POLLIN : 0, left)) {
            uint32_t after = ElapsedTicks(start, ReadTicks());
            if (after < limit) tickClock.SleepTicks(limit - after);
        }
    }
    buffer.examined = buffer.held;
    return false;
}

void SendThroughLink(const LinkIo& link, const uint8_t* bytes, size_t count) {
    PortLink& state = link.port.link;
    if (state.lost) return NoteNotSent(count, "the link is lost");
    if (link.fd < 0) return NoteNotSent(count, "the link is not open");
    bool patient = !state.stalled;
    HeldBack held{ReadTicks()};
    while (count > 0) {
        size_t taken = link.WriteStep(link.port, bytes, count);
        if (taken > 0) {
            bytes += taken;
            count -= taken;
            if (held.noted)
                TraceNote(FormatMessage("Output resumed after %u s", ElapsedTicks(held.since, ReadTicks()) / kTicksPerSecond));
            held = HeldBack{ReadTicks()};
            state.stalled = false;
            patient = true;
        } else if (!patient) {
            if (!AwaitRoomBriefly(link.port, link.fd)) return NoteNotSent(count, "the link takes nothing");
        } else {
            AwaitRoom(link, held, count);
        }
    }
}

std::string SerialHeldBackReason(Port& port) {
    const SerialLine& line = port.link.line;
    if (CurrentSettings(line).c_iflag & IXON)
        return line.path + ": output stopped by flow control (an XOFF without an XON after it)";
    return line.path + ": the device takes no byte";
}

size_t ReadLink(Port& port, int fd, uint8_t* into, size_t room) {
    ssize_t got = read(fd, into, room);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) LinkLost(port, "the other end closed the link");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return NothingToRead(port);
    LinkFailed(port, "read", errno);
}

size_t WriteLink(Port& port, int fd, const uint8_t* bytes, size_t count) {
    return WriteResult(port, write(fd, bytes, count), "write");
}

size_t WriteSocket(Port& port, int fd, const uint8_t* bytes, size_t count) {
    return WriteResult(port, send(fd, bytes, count, MSG_NOSIGNAL), "send");
}

void LinkLost(Port& port, const std::string& reason) {
    port.link.lost = true;
    NoteLinkReason(port, "Link lost: " + reason);
    FatalError("Communications link lost.");
}
