/*
 * Opens a TCP connection to the first usable entry of a list and moves the run's bytes over it,
 * raw or as telnet. Opening parses an entry, connects without blocking, puts the socket into
 * port.link and then tries it; a refused entry is dropped before the next is tried. After that,
 * sends and waits run in the shared loops of port_wait, which call back ReadStep and WriteStep
 * through a LinkIo. Input read between waits goes into link.heardAhead, and ReadStep must empty
 * that store before it touches the socket, or bytes would arrive out of order.
 */
#include "port/nasi_port.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/circuit_trial.h"
#include "port/port_driver.h"
#include "port/port.h"
#include "port/port_wait.h"

namespace tavro {

namespace {

// One budget for all addresses of a circuit, not for each: ConnectCircuit reads the start once,
// after the name lookup.
constexpr uint32_t kConnectTicks = 5 * kTicksPerSecond;
constexpr const char* kTelnetPrefix = "telnet:";

struct CircuitAddress {
    bool telnet = false;
    std::string host;
    std::string port;
};


// host:port, [v6 address]:port, each optionally after "telnet:".
bool ParseCircuit(const std::string& text, CircuitAddress& address) {
    std::string rest = text;
    address.telnet = StartsWithNoCase(rest, kTelnetPrefix);
    if (address.telnet) rest.erase(0, std::strlen(kTelnetPrefix));
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        // The colon has to follow the bracket directly: "[::1]:23" gives host "::1" and port "23",
        // while "[::1]" and "[::1]23" are refused.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        address.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        // The last colon divides host from port, so an unbracketed "::1:23" still gives host "::1"
        // and port "23".
        colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        address.host = rest.substr(0, colon);
    }
    address.port = rest.substr(colon + 1);
    return !address.host.empty() && !address.port.empty();
}

// Connects within what is left of the circuit's time; the keyboard can end the
// wait.  Returns the connected socket, or -1 with the reason in `why`.
int ConnectWithin(Port& port, const addrinfo& candidate, uint32_t start, std::string& why) {
    // Non-blocking for the connect below and for the circuit's whole life: the read and send loops
    // count on EAGAIN when nothing can move, and would hang in a blocking call.
    int fd = socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    candidate.ai_protocol);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int error = connect(fd, candidate.ai_addr, candidate.ai_addrlen) == 0 ? 0 : errno;
    // Each round hears the keyboard, checks the time and only then looks at the socket. If an
    // earlier address used up the 5 seconds, a later one that does not connect at once ends here
    // with ETIMEDOUT.
    while (error == EINPROGRESS) {
        HearKeyboard(port.reports.console);
        uint32_t elapsed = ElapsedTicks(start, ReadTicks(port.clock));
        if (elapsed >= kConnectTicks) {
            error = ETIMEDOUT;
            break;
        }
        pollfd ready{fd, POLLOUT, 0};
        // AwaitLink also returns for a key or a signal, so its result does not show that the
        // socket is ready; the loop comes back to this poll() to find out.
        if (poll(&ready, 1, 0) == 0) {
            AwaitLink(port, fd, POLLOUT, kConnectTicks - elapsed);
            continue;
        }
        socklen_t length = sizeof error;
        // Writability only says that the attempt is over; SO_ERROR says how. It replaces
        // EINPROGRESS with 0 or with the failure, such as ECONNREFUSED, and so ends the loop.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    if (error == 0) return fd;
    why = std::strerror(error);
    close(fd);
    return -1;
}

int ConnectCircuit(Port& port, const CircuitAddress& address, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int failed = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found)) {
        why = gai_strerror(failed);
        return -1;
    }
    // Owns the resolver's list, so that the return from inside the loop frees it too.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> candidates(found, freeaddrinfo);
    uint32_t start = ReadTicks(port.clock);
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        // If the first address is refused after 3 seconds, the second has 2 left. Each failure
        // overwrites `why`, so the reason reported is that of the last address tried.
        int fd = ConnectWithin(port, *candidate, start, why);
        if (fd >= 0) return fd;
    }
    return -1;
}

// A port number is 1 to 65535; a service name is left to the resolver.  The
// resolver would take 70000 as 4464, a circuit nobody named.
bool PortNumberFits(const std::string& service, std::string& why) {
    if (service.find_first_not_of("0123456789") != std::string::npos) return true;
    size_t digits = service.find_first_not_of('0');
    // Leading zeros do not count: "00023" has two digits and passes, "0" has none and fails. The
    // limit of five is checked before stoul, which would throw on a number too long for it; 99999
    // gets past the limit and fails the comparison.
    bool fits = digits != std::string::npos && service.size() - digits <= 5 && std::stoul(service) <= 65535;
    if (!fits) why = "port " + service + " is not 1 to 65535";
    return fits;
}

// Circuit i of the list, connected, or -1 with the reason noted.
int OpenCircuit(Port& port, int circuit, const std::string& text, bool& telnet, std::vector<std::string>& reasons) {
    CircuitAddress address;
    // Stands unless a later step fails and puts its own reason in its place, so it is what a
    // failed parse reports.
    std::string why = "not of the form host:port or telnet:host:port";
    bool usable = ParseCircuit(text, address) && PortNumberFits(address.port, why);
    int fd = usable ? ConnectCircuit(port, address, why) : -1;
    if (fd < 0) reasons.push_back(FormatMessage("Circuit %d (%s): %s", circuit, text.c_str(), why.c_str()));
    telnet = address.telnet;
    return fd;
}

// Typed text goes out at once rather than waiting to fill a segment.
void SendPromptly(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Offers one block a call; SendThroughLink repeats it for the rest. If the socket takes all it is
// offered, 1000 bytes go as 400, 400 and 200.
size_t WriteStep(Port& port, const uint8_t* bytes, size_t count) { return NasiSendBlock(port, bytes, count); }

// Declared ahead because Link needs its address, while its body reaches Link again through
// SendReplies.
uint16_t ReadStep(Port& port, uint8_t* into, uint16_t room);

std::string HeldBackReason(Port& port) {
    return FormatMessage("Virtual circuit %d: the peer reads nothing, so the connection takes no byte",
                         port.runState.circuit);
}

std::string WakeCount(Port& port, uint16_t bytes) { return SocketWakeCount(port, port.link.circuitFd, bytes); }

// Takes the descriptor as it is now, so a LinkIo must not be kept across a change of circuit;
// callers here build one for each operation.
LinkIo Link(Port& port) { return {port, port.link.circuitFd, ReadStep, WriteStep, HeldBackReason, WakeCount}; }

// Replies are already in wire form and go out without TelnetEncode, unlike the data in SendNasi.
void SendReplies(Port& port, const std::string& replies) {
    if (replies.empty()) return;
    SendThroughLink(Link(port), reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
}

uint16_t ReadStep(Port& port, uint8_t* into, uint16_t room) {
    PortLink& link = port.link;
    // Bytes heard earlier come first and have already been through TakeTelnet, so they are not
    // decoded again. With 10 held and room for 4, this returns 4 and leaves 6.
    if (!link.heardAhead.empty()) {
        size_t taken = std::min<size_t>(room, link.heardAhead.size());
        std::copy_n(link.heardAhead.begin(), taken, into);
        link.heardAhead.erase(link.heardAhead.begin(), link.heardAhead.begin() + static_cast<long>(taken));
        return static_cast<uint16_t>(taken);
    }
    size_t got = ReadLink(port, link.circuitFd, into, std::min<size_t>(room, kNasiBlock));
    std::string replies;
    // What counts as read is the data left after telnet is taken out. That can be 0 although bytes
    // came, and the waiting loop then simply goes on.
    size_t data = TakeTelnet(link, into, got, replies);
    SendReplies(port, replies);
    return static_cast<uint16_t>(data);
}

void TakeCircuit(Port& port, int circuit, const std::string& name, const std::vector<ComPortResult>& results) {
    port.runState.circuit = circuit;
    // CloseNasi acts only when this is set.
    port.runState.portOpen = true;
    if (port.link.circuitTelnet && results.empty()) NoteComPortUnused(name, port.link.telnet.comPort);
    JudgeServerPort(port, name, results);
    std::string detail = ConnectionDetail(port, results, circuit);
    TraceNote(FormatMessage("Circuit %d (%s) taken, %s", circuit, name.c_str(), detail.c_str()));
    ReportConnection(port.reports.port, NetworkDriverFor(PortKind::Nasi).connectionTitle,
                                     CircuitConnectionText(name, detail));
}

void DropCircuit(PortLink& link) {
    close(link.circuitFd);
    // Marks the circuit as gone, so that ~PortLink does not close the same number again and
    // SendThroughLink notes bytes as not sent.
    link.circuitFd = -1;
}

constexpr const char* kNoCircuit = "NASI/NCSI virtual circuit not found.";

bool OpenNasiLine(Port& port, std::span<const LineEntry> entries) {
    PortLink& link = port.link;
    StartOpening(port);
    if (entries.empty()) {
        port.opening.notOpened = "NASI/NCSI not loaded.";
        return false;
    }
    for (const LineEntry& entry : entries) {
        const std::string& name = entry.text;
        bool telnet = false;
        std::vector<std::string> reasons;
        int fd = OpenCircuit(port, entry.place, name, telnet, reasons);
        if (fd < 0) {
            KeepEntryFailure(port, entry, kNoCircuit, std::move(reasons));
            continue;
        }
        SendPromptly(fd);
        // TryCircuit finds the circuit through port.link, so all of this must be set before it
        // runs. Telnet state and heard-ahead data start afresh, or those of a circuit passed over
        // would leak into this one.
        link.circuitFd = fd;
        link.circuitTelnet = telnet;
        link.telnet = TelnetState{};
        link.heardAhead.clear();
        std::vector<ComPortResult> results;
        std::string busy = TryCircuit(port, name, results);
        // An empty text means the circuit can be kept; otherwise it is the reason for passing it
        // over.
        if (!busy.empty()) {
            DropCircuit(link);
            KeepEntryFailure(port, entry, kNoCircuit,
                             {FormatMessage("Circuit %d (%s) passed over, %s", entry.place, name.c_str(), busy.c_str())});
            continue;
        }
        // Noted on success as well, so that the trace shows why earlier entries were skipped.
        NoteOpeningReasons(port);
        port.opening.opened = entry;
        TakeCircuit(port, entry.place, name, results);
        return true;
    }
    NoteOpeningReasons(port);
    port.opening.notOpened = kNoCircuit;
    return false;
}

void OpenNasi(Port& port) { OpenFirstEntry(port, OpenNasiLine); }

void CloseNasi(Port& port) {
    // Makes a second close, or one after a failed opening, do nothing.
    if (!port.runState.portOpen) return;
    DropCircuit(port.link);
    port.runState.portOpen = false;
}

void SendNasi(Port& port, uint16_t count, const uint8_t* bytes, const char* label) {
    // The trace gets the caller's bytes, before any telnet encoding; the length sent below is that
    // of the encoded text, which can differ from count.
    TraceRecord(count, bytes, "SEN", label);
    if (!port.link.circuitTelnet) return SendThroughLink(Link(port), bytes, count);
    std::string wire = TelnetEncode(bytes, count);
    SendThroughLink(Link(port), reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
}

bool WaitNasi(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return WaitForLinkBytes(Link(port), buffer, count, seconds);
}

bool WaitNasiTicks(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks) {
    return WaitForLinkBytesTicks(Link(port), buffer, count, ticks);
}

// One read of the open circuit into the heard-ahead store; a close is a lost link.
void HearOpenCircuit(Port& port) {
    PortLink& link = port.link;
    uint8_t block[kNasiBlock];
    size_t got = ReadLink(port, link.circuitFd, block, HeardAheadRoom(link));
    std::string replies;
    // TakeTelnet fills `replies` while this argument is evaluated, so the answers can only be sent
    // afterwards.
    KeepHeard(link, block, TakeTelnet(link, block, got, replies));
    SendReplies(port, replies);
}

}  // namespace

void HearCircuitFor(Port& port, uint16_t ticks) {
    PortLink& link = port.link;
    uint32_t start = ReadTicks(port.clock);
    for (;;) {
        HearKeyboard(port.reports.console);
        uint32_t elapsed = ElapsedTicks(start, ReadTicks(port.clock));
        if (elapsed >= ticks) return;
        // A full store leaves the socket unwatched, and its data wait in the system. Reading with
        // no room would return 0, which ReadLink takes for a closed link.
        short events = HeardAheadFull(link) ? 0 : POLLIN;
        // A key or signal also makes AwaitLink return true; the read then finds nothing and keeps
        // nothing.
        if (AwaitLink(port, link.circuitFd, events, ticks - elapsed) && events) HearOpenCircuit(port);
    }
}

size_t NasiSendBlock(Port& port, const uint8_t* bytes, size_t count) {
    return WriteSocket(port, port.link.circuitFd, bytes, std::min(count, kNasiBlock));
}

// Filled by position, in the order of PortDriver's fields; the nullptr is the context, which this
// driver does not use.
const PortDriver NasiPortDriver{OpenNasi, CloseNasi, SendNasi, WaitNasi, WaitNasiTicks, nullptr, OpenNasiLine};

}  // namespace tavro
