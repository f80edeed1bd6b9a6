#include "port/port_wait.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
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

namespace tavro {

namespace {

constexpr short kLinkTrouble = POLLHUP | POLLERR | POLLNVAL;
constexpr long kStalledWaitTicks = 2 * kTicksPerSecond;
// What is left to send once the run is ending gets this much in all: far less than
// a service manager's stop timeout, enough for a converter that is merely slow.
constexpr uint32_t kClosingSendTicks = 4 * kTicksPerSecond;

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
    link.port.link.sendGaveUp = true;
    NoteSystemReason(link.port.runState,
                     FormatMessage("%s; %zu bytes not sent after %u s", link.HeldBackReason(link.port).c_str(), count,
                                   SendLimitTicks(link.port.settings) / kTicksPerSecond));
    FatalError("Timeout limit reached while waiting for frame.");
}

// Waits for the link to take bytes again, up to the send's time limit; the
// keyboard can end the wait sooner.
void AwaitRoom(const LinkIo& link, HeldBack& held, size_t count) {
    Port& port = link.port;
    HearKeyboard(port.reports.console);
    uint32_t limit = SendLimitTicks(port.settings);
    uint32_t elapsed = ElapsedTicks(held.since, ReadTicks(port.clock));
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

uint32_t ClosingTicksLeft(const PortLink& state) {
    return state.closingCut || state.closingWaited >= kClosingSendTicks ? 0 : kClosingSendTicks - state.closingWaited;
}

// While the run is ending only the link and the signals' wake-up are watched: the
// keyboard's ESC has already ended the run, and a key left unread would wake the
// wait again and again.  A signal cuts the closing sends short.
void AwaitRoomWhileClosing(Port& port, int fd, uint32_t ticks) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {KeyboardWakeFdOf(port.reports.console), POLLIN, 0}};
    uint32_t since = ReadTicks(port.clock);
    int ready = poll(fds, 2, TicksToMilliseconds(ticks));
    // At least a tick a wait, so that a link that wakes the wait and still takes
    // nothing spends the bound too.
    port.link.closingWaited += std::max<uint32_t>(1, ElapsedTicks(since, ReadTicks(port.clock)));
    if (ready < 0 && errno != EINTR) LinkLost(port, std::string("poll: ") + std::strerror(errno));
    if (fds[0].revents & kLinkTrouble) port.link.hangupSeen = true;
    if (fds[1].revents & POLLIN) {
        port.link.closingCut = true;
        TraceNote("An ending signal while the run ends: what is left to send is dropped");
    }
}

// The gathering a wait was asked for; the hint is used up by the wait.
struct Gathering {
    uint16_t bytes;
    uint64_t until;
    uint64_t grace;
    bool used = false;   // a poll() of the wait waited for more than one byte
};

Gathering TakeGathering(const LinkIo& link) {
    PortLink& state = link.port.link;
    Gathering gathering{state.gatherBytes, state.gatherUntil, state.gatherGrace};
    state.gatherBytes = 0;
    if (!link.SetWakeCount || state.wakeCountRefused) gathering.bytes = 0;
    return gathering;
}

// The bytes the link is to gather before this poll() wakes, at most `room`; the
// poll's time-out is cut to the hint's deadline.  1 once the deadline has passed.
uint16_t GatheringNow(const Port& port, Gathering& gathering, uint16_t room, int& timeout) {
    uint16_t bytes = std::min({gathering.bytes, room, kMostGathered});
    if (bytes <= 1) return 1;
    uint64_t now = Microseconds(port.clock);
    if (now >= gathering.until) {
        gathering.bytes = 0;
        return 1;
    }
    uint64_t untilDeadline = (gathering.until - now + 999) / 1000;
    if (timeout < 0 || untilDeadline < static_cast<uint64_t>(timeout)) timeout = static_cast<int>(untilDeadline);
    gathering.used = true;
    return bytes;
}

// After a gathering wait that got bytes, the next wait keeps the wake count for
// the grace the hint gave.
void LeaveGrace(const LinkIo& link, const Gathering& gathering) {
    PortLink& state = link.port.link;
    if (!gathering.used || gathering.grace == 0 || state.wakeCount <= 1) return;
    state.gatherBytes = state.wakeCount;
    state.gatherUntil = Microseconds(link.port.clock) + gathering.grace;
    state.gatherGrace = 0;
}

// Sets the link's wake count when it differs from the one set; a link that
// refuses is left to wake on every byte for the rest of the run.
void ApplyWakeCount(const LinkIo& link, uint16_t bytes) {
    PortLink& state = link.port.link;
    if (state.wakeCount == bytes || state.wakeCountRefused) return;
    std::string refused = link.SetWakeCount(link.port, bytes);
    if (refused.empty()) {
        state.wakeCount = bytes;
        return;
    }
    state.wakeCountRefused = true;
    TraceNote("Waits wake on every byte: " + refused);
    // A count set before stays in force until the link takes 1 again.
    if (bytes > 1 && link.SetWakeCount(link.port, 1).empty()) state.wakeCount = 1;
}

// The lull a wait was asked for (LullBeforeNextWait), used up by the wait.
uint64_t TakeLull(Port& port) {
    uint64_t until = port.link.lullUntil;
    port.link.lullUntil = 0;
    return until;
}

// Until the lull's end, at most the wait's `limit`, only the keyboard and the
// signals are heard: the line is not watched, so what arrives meanwhile wakes
// nothing.  One poll(); a key ends it early, and the wait then hears it and goes
// on with the line.
void Lull(Port& port, uint64_t until, uint32_t limit) {
    uint64_t now = Microseconds(port.clock);
    if (until <= now) return;
    uint64_t micros = std::min<uint64_t>(until - now, static_cast<uint64_t>(TicksToMilliseconds(limit)) * 1000);
    AwaitLinkMicroseconds(port, -1, 0, static_cast<int64_t>(micros));
}

}  // namespace

bool AwaitLink(Port& port, int fd, short events, long ticks) {
    return AwaitLinkMilliseconds(port, fd, events, ticks < 0 ? -1 : TicksToMilliseconds(static_cast<uint32_t>(ticks)));
}

bool AwaitLinkMilliseconds(Port& port, int fd, short events, int timeout) {
    return AwaitLinkMicroseconds(port, fd, events, timeout < 0 ? -1 : int64_t{timeout} * 1000);
}

bool AwaitLinkMicroseconds(Port& port, int fd, short events, int64_t timeout) {
    const ConsoleReport& console = port.reports.console;
    pollfd fds[3] = {{events ? fd : -1, events, 0},
                     {KeyboardFdOf(console), POLLIN, 0},
                     {KeyboardWakeFdOf(console), POLLIN, 0}};
    // On a terminal, a first look without waiting spares a redraw when the link
    // is ready; without one there is nothing to redraw.
    int ready = DisplayShown(console) ? poll(fds, 3, 0) : 0;
    if (ready == 0 && timeout != 0) {
        RefreshDisplay(console);   // the screen is up to date while the program sleeps
        // ppoll() to the microsecond: a lull of a few milliseconds rounded to whole
        // ones would end a good share early or late.
        timespec wait{static_cast<time_t>(timeout / 1000000), static_cast<long>(timeout % 1000000) * 1000};
        ready = ppoll(fds, 3, timeout < 0 ? nullptr : &wait, nullptr);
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
    Gathering gathering = TakeGathering(link);   // for a wait that reads
    uint64_t lull = TakeLull(port);
    uint32_t start = ReadTicks(port.clock);
    // A wait that follows a read which emptied the link starts with poll(): a read
    // would only find nothing.  A wait of 0 ticks always makes its one read, and
    // one after a lull reads what came meanwhile.  Only a line that the last read
    // emptied lulls: what it still held would be counted on as not yet come.
    bool readFirst = limit == 0 || !port.link.drained;
    if (lull != 0 && limit != 0 && port.link.drained) {
        Lull(port, lull, limit);
        readFirst = true;
    }
    for (;;) {
        HearKeyboard(port.reports.console);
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
            LeaveGrace(link, gathering);
            return true;
        }
        uint32_t elapsed = ElapsedTicks(start, ReadTicks(port.clock));
        if (elapsed >= limit) break;
        // A full buffer cannot take what the link has, so only the keyboard can
        // shorten the rest of the wait.
        uint32_t left = limit - elapsed;
        short events = room > 0 ? POLLIN : 0;
        int timeout = TicksToMilliseconds(left);
        uint16_t wake = GatheringNow(link.port, gathering, room, timeout);
        if (link.SetWakeCount) ApplyWakeCount(link, wake);
        if (AwaitLinkMilliseconds(port, link.fd, events, timeout)) continue;
        if (wake > 1) {
            gathering.bytes = 0;   // the deadline came first: what has arrived is enough
            continue;
        }
        uint32_t after = ElapsedTicks(start, ReadTicks(port.clock));
        if (after < limit) SleepTicks(port.clock, limit - after);
    }
    buffer.examined = buffer.held;
    return false;
}

void SendThroughLink(const LinkIo& link, const uint8_t* bytes, size_t count) {
    PortLink& state = link.port.link;
    if (state.lost) return NoteNotSent(count, "the link is lost");
    if (link.fd < 0) return NoteNotSent(count, "the link is not open");
    HeldBack held{ReadTicks(link.port.clock)};
    while (count > 0) {
        size_t taken = link.WriteStep(link.port, bytes, count);
        if (taken > 0) {
            bytes += taken;
            count -= taken;
            if (held.noted)
                TraceNote(FormatMessage("Output resumed after %u s", ElapsedTicks(held.since, ReadTicks(link.port.clock)) / kTicksPerSecond));
            held = HeldBack{ReadTicks(link.port.clock)};
        } else if (state.closing) {
            uint32_t left = ClosingTicksLeft(state);
            if (left == 0) return NoteNotSent(count, "the run is ending and the link takes nothing");
            AwaitRoomWhileClosing(link.port, link.fd, left);
        } else {
            AwaitRoom(link, held, count);
        }
    }
}

void StartClosingSends(Port& port) { port.link.closing = true; }

bool ClosingSendsOver(const Port& port) { return port.link.closing && ClosingTicksLeft(port.link) == 0; }

std::string SerialHeldBackReason(Port& port) {
    const SerialLine& line = port.link.line;
    if (CurrentSettings(line).c_iflag & IXON)
        return line.path + ": output stopped by flow control (an XOFF without an XON after it)";
    return line.path + ": the device takes no byte";
}

std::string SerialWakeCount(Port& port, uint16_t bytes) {
    SerialLine& line = port.link.line;
    termios next = line.inUse;
    next.c_cc[VMIN] = static_cast<cc_t>(bytes);
    next.c_cc[VTIME] = 0;
    if (tcsetattr(line.fd, TCSANOW, &next) != 0) return line.path + ": tcsetattr VMIN: " + std::strerror(errno);
    line.inUse = next;
    return {};
}

std::string SocketWakeCount(Port&, int fd, uint16_t bytes) {
    int lowWater = bytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater) != 0)
        return std::string("setsockopt SO_RCVLOWAT: ") + std::strerror(errno);
    return {};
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

}  // namespace tavro
