// The line to the client: a pseudo-terminal pair or a TCP listener (optionally speaking
// telnet), and the line-rate throttle with its busy-time account.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim_options.h"

namespace hostsim {

struct TelnetOffer {
    std::uint8_t verb;    // WILL (251) or DO (253) as sent
    std::uint8_t option;
    int answer = 0;       // 0 none yet, 1 refused, -1 accepted
};

struct TelnetState {
    int phase = 0;  // 0 data, 1 after IAC, 2 after a verb, 3 in SB, 4 IAC in SB
    std::uint8_t verb = 0;
    std::vector<TelnetOffer> offers;
};

struct Link {
    LinkKind kind = LinkKind::Pty;
    bool telnet = false;
    int fd = -1;         // pty master or the accepted connection
    int listenFd = -1;   // TCP listener
    int heldSlave = -1;  // our own slave descriptor, kept until a client is there
    std::string slavePath;
    std::string device;  // what DEVICE= names
    bool connected = false;
    TelnetState telnetState;
};

bool OpenLink(Link& link, const Options& options, std::string& error);
void CloseLink(Link& link);
// pty: the client has shown itself, so its close can be seen from now on.
void ReleaseHeldSlave(Link& link);
// pty: get ready for the next client; tcp: drop the connection.
bool RearmLink(Link& link, std::string& error);
// tcp: accept a waiting connection (and send the telnet offers).
bool AcceptClient(Link& link);

enum class ReadResult : std::uint8_t { Data, Nothing, Closed };

// Reads at most max bytes into data (telnet commands removed).
ReadResult ReadLink(Link& link, std::size_t max, std::string& data, std::string& raw);
// Bytes written, or -1 when the client is gone.
long WriteLink(Link& link, std::string_view bytes);
// Doubles 0xFF for telnet.
std::string TelnetEscape(const Link& link, std::string_view bytes);
// True when every telnet offer was refused (always true without telnet).
bool TelnetOffersRefused(const Link& link);
// Telnet filter on its own, for tests.
std::string TelnetFilter(TelnetState& state, std::string_view raw);

// One direction of the throttled line.
struct LineDirection {
    double cps = 0;
    // A character's slot may start this far ahead of now, so that the loop wakes up less
    // often; the client sees its characters that much before the line has carried them.
    double lead = 0.01;
    double freeAt = 0;  // when the last character taken on will have been carried
    unsigned long long bytes = 0;
    std::vector<std::pair<double, double>> busy;  // intervals the line carried characters
};

// How many characters may go on the line now.
std::size_t LineAllowance(const LineDirection& line, double now);
void LineAccount(LineDirection& line, double now, std::size_t count);
// When the next character may go (now when unthrottled or free).
double LineNextSlot(const LineDirection& line, double now);
double BusySeconds(const std::vector<std::pair<double, double>>& intervals);
double BusyUnion(std::vector<std::pair<double, double>> a, const std::vector<std::pair<double, double>>& b);

}  // namespace hostsim
