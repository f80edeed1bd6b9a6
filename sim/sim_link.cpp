/*
 * Carries bytes between the simulator and one client over a pseudo-terminal or a loopback TCP
 * socket, and works out when a line of a given speed could carry them. A Link is opened once, then
 * rearmed between clients; over TCP, AcceptClient supplies the connection and starts the telnet
 * offers, whose answers TelnetFilter collects while ReadLink strips them from the data. The pacing
 * functions do no input or output and never sleep: the caller asks LineAllowance for a count,
 * reports what it sent to LineAccount, and waits until LineNextSlot.
 */
#include "sim_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hostsim {
namespace {

constexpr std::uint8_t kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kSb = 250, kSe = 240;

// Reads errno, so call it before anything else can change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// While this descriptor is open, a client closing its end does not show as a hang-up on the
// master. Raw mode keeps the terminal driver from echoing or translating bytes; failing to set it
// is not treated as an error.
bool OpenHeldSlave(Link& link, std::string& error) {
    link.heldSlave = open(link.slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (link.heldSlave < 0) {
        error = SystemError(link.slavePath);
        return false;
    }
    termios tio{};
    if (tcgetattr(link.heldSlave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(link.heldSlave, TCSANOW, &tio);
    }
    return true;
}

bool OpenPty(Link& link, std::string& error) {
    // Non-blocking, so that a read without input ends in EAGAIN, which ReadLink reports as
    // Nothing.
    link.fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (link.fd < 0 || grantpt(link.fd) != 0 || unlockpt(link.fd) != 0) {
        error = SystemError("pseudo-terminal");
        return false;
    }
    const char* name = ptsname(link.fd);
    if (!name) {
        error = SystemError("ptsname");
        return false;
    }
    // ptsname returns a static buffer, hence the copies.
    link.slavePath = name;
    link.device = name;
    termios tio{};
    if (tcgetattr(link.fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(link.fd, TCSANOW, &tio);
    }
    return OpenHeldSlave(link, error);
}

bool OpenTcp(Link& link, int port, std::string& error) {
    link.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (link.listenFd < 0) {
        error = SystemError("socket");
        return false;
    }
    int yes = 1;
    setsockopt(link.listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(link.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(link.listenFd, 4) != 0) {
        error = SystemError("127.0.0.1:" + std::to_string(port));
        return false;
    }
    // With port 0 the system picks the port, so the real number is read back for the device name.
    socklen_t len = sizeof addr;
    getsockname(link.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    link.device = std::string(link.telnet ? "telnet:" : "") + "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    return true;
}

// DONT answers a WILL and WONT answers a DO as refusals; DO and WILL are the matching acceptances.
// A refusal counts only while there is no answer yet, but an acceptance overrides it and stays:
// DONT, DO, DONT after a WILL leaves -1. Verbs for options never offered are ignored.
void AnswerOffer(TelnetState& state, std::uint8_t verb, std::uint8_t option) {
    for (TelnetOffer& offer : state.offers) {
        if (offer.option != option) continue;
        const bool refused = (offer.verb == kWill && verb == kDont) || (offer.verb == kDo && verb == kWont);
        const bool accepted = (offer.verb == kWill && verb == kDo) || (offer.verb == kDo && verb == kWill);
        if (refused && offer.answer == 0) offer.answer = 1;
        if (accepted) offer.answer = -1;
    }
}

// --no-device: a pty path that cannot exist (nothing can be made in devpts but by opening the
// multiplexer), or a TCP port held bound without listening, so that a connect is refused and
// no other program can take the port while the simulator runs.
bool OpenNoDevice(Link& link, const Options& options, std::string& error) {
    if (link.kind == LinkKind::Pty) {
        link.device = "/dev/pts/hostsim-no-line-" + std::to_string(options.lineNumber);
        return true;
    }
    link.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (link.listenFd < 0 || bind(link.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = SystemError("127.0.0.1:" + std::to_string(options.port));
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(link.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    link.device = std::string(link.telnet ? "telnet:" : "") + "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    return true;
}

}  // namespace

bool OpenLink(Link& link, const Options& options, std::string& error) {
    link.kind = options.link;
    link.telnet = options.telnet;
    if (options.noDevice) return OpenNoDevice(link, options, error);
    return link.kind == LinkKind::Pty ? OpenPty(link, error) : OpenTcp(link, options.port, error);
}

// Each descriptor is set to -1, so a second call closes nothing.
void CloseLink(Link& link) {
    for (int* fd : {&link.fd, &link.listenFd, &link.heldSlave}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    link.connected = false;
}

void ReleaseHeldSlave(Link& link) {
    if (link.heldSlave >= 0) close(link.heldSlave);
    link.heldSlave = -1;
}

// The pty master stays open for the next client, and the slave is reopened only if it was
// released. Over TCP the listener stays open and only the connection goes.
bool RearmLink(Link& link, std::string& error) {
    link.connected = false;
    if (link.kind == LinkKind::Pty) {
        if (link.heldSlave >= 0) return true;
        return OpenHeldSlave(link, error);
    }
    if (link.fd >= 0) close(link.fd);
    link.fd = -1;
    return true;
}

// Overwrites link.fd, so the former connection must be closed first, as RearmLink does. False also
// covers the plain case of nobody waiting.
bool AcceptClient(Link& link) {
    const int fd = accept4(link.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    link.fd = fd;
    link.connected = true;
    if (link.telnet) {
        // A new client starts with no answers and no half-read command left from the last one.
        link.telnetState = TelnetState{};
        const std::uint8_t offers[][2] = {{kWill, 1}, {kWill, 3}, {kDo, 24}, {kDo, 31}};
        std::string bytes;
        for (const auto& offer : offers) {
            link.telnetState.offers.push_back(TelnetOffer{offer[0], offer[1], 0});
            bytes += static_cast<char>(kIac);
            bytes += static_cast<char>(offer[0]);
            bytes += static_cast<char>(offer[1]);
        }
        WriteLink(link, bytes);
    }
    return true;
}

// The phase lives in state, so a command split between two reads is still recognised. For example
// 'A', 255, 253, 1, 'B' yields "AB" and passes DO 1 to AnswerOffer.
std::string TelnetFilter(TelnetState& state, std::string_view raw) {
    std::string data;
    for (char c : raw) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (state.phase) {
            case 0:
                if (b == kIac) state.phase = 1;
                else data += c;
                break;
            case 1:
                // A doubled 255 stands for one data byte, the reverse of TelnetEscape.
                if (b == kIac) {
                    data += c;
                    state.phase = 0;
                } else if (b >= kWill && b <= kDont) {
                    state.verb = b;
                    state.phase = 2;
                } else {
                    state.phase = b == kSb ? 3 : 0;
                }
                break;
            case 2:
                AnswerOffer(state, state.verb, b);
                state.phase = 0;
                break;
            case 3:
                if (b == kIac) state.phase = 4;
                break;
            default:
                // Only IAC SE ends a subnegotiation; another byte after IAC, a doubled 255
                // included, leads back into it.
                state.phase = b == kSe ? 0 : 3;
                break;
        }
    }
    return data;
}

ReadResult ReadLink(Link& link, std::size_t max, std::string& data, std::string& raw) {
    char buffer[4096];
    const std::size_t want = std::min(max, sizeof buffer);
    // A read of zero bytes would return 0 and be taken for a closed client.
    if (want == 0) return ReadResult::Nothing;
    const ssize_t n = read(link.fd, buffer, want);
    if (n > 0) {
        raw.assign(buffer, static_cast<std::size_t>(n));
        // Data can come back empty with the result Data when the read held nothing but telnet
        // commands; raw still has them.
        data = link.telnet ? TelnetFilter(link.telnetState, raw) : raw;
        return ReadResult::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::Nothing;
    return ReadResult::Closed;
}

long WriteLink(Link& link, std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed socket into an error instead of SIGPIPE. The count
    // may be less than bytes.size(), and 0 means try again later.
    const ssize_t n = link.kind == LinkKind::Tcp ? send(link.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                                 : write(link.fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

std::string TelnetEscape(const Link& link, std::string_view bytes) {
    if (!link.telnet) return std::string(bytes);
    std::string out;
    for (char c : bytes) {
        out += c;
        if (static_cast<std::uint8_t>(c) == kIac) out += c;
    }
    return out;
}

bool TelnetOffersRefused(const Link& link) {
    // An offer without an answer counts as not refused; with no offers recorded the result is
    // true.
    if (!link.telnet) return true;
    return std::all_of(link.telnetState.offers.begin(), link.telnetState.offers.end(),
                       [](const TelnetOffer& o) { return o.answer == 1; });
}

// Counts the characters whose slots start no later than now + lead. At 1000 cps with a lead of
// 0.01 a free line allows 11, at 0 to 10 ms; if freeAt is exactly now + lead it allows 1, and
// beyond that 0.
std::size_t LineAllowance(const LineDirection& line, double now) {
    if (line.cps <= 0) return static_cast<std::size_t>(-1);
    const double start = std::max(line.freeAt, now);
    const double room = now + line.lead - start;
    if (room < 0) return 0;
    // The small addend keeps a product such as 9.9999999 from losing a slot to truncation.
    return static_cast<std::size_t>(room * line.cps + 1e-6) + 1;
}

// Must be told of everything sent, or LineAllowance grants too much. Ten characters at 1000 cps
// move freeAt 10 ms on from its old value, or from now if the line was idle.
void LineAccount(LineDirection& line, double now, std::size_t count) {
    if (count == 0) return;
    line.bytes += count;
    if (line.cps <= 0) return;
    const double start = std::max(line.freeAt, now);
    line.freeAt = start + static_cast<double>(count) / line.cps;
    // Characters that follow without a gap extend the last interval, so the list grows only after
    // idle time.
    if (!line.busy.empty() && line.busy.back().second >= start)
        line.busy.back().second = line.freeAt;
    else
        line.busy.emplace_back(start, line.freeAt);
}

double LineNextSlot(const LineDirection& line, double now) {
    if (line.cps <= 0) return now;
    // The moment at which LineAllowance stops returning 0: with freeAt 30 ms ahead and a lead of
    // 10 ms, that is 20 ms from now.
    return std::max(now, line.freeAt - line.lead);
}

double BusySeconds(const std::vector<std::pair<double, double>>& intervals) {
    double total = 0;
    for (const auto& [from, to] : intervals) total += to - from;
    return total;
}

// Time during which at least one direction was busy: [0,2] and [5,6] with [1,3] give 4, where the
// plain sums would give 5. The first list is taken by value because it is extended and sorted.
double BusyUnion(std::vector<std::pair<double, double>> a, const std::vector<std::pair<double, double>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    // With to below from, nothing is added before the first interval, nor for empty input.
    double total = 0, from = 0, to = -1;
    for (const auto& [s, e] : a) {
        if (s > to) {
            if (to > from) total += to - from;
            from = s;
            to = e;
        } else {
            to = std::max(to, e);
        }
    }
    // The last merged run has no successor to close it, so it is added here.
    if (to > from) total += to - from;
    return total;
}

}  // namespace hostsim
