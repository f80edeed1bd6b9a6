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
#include "port/com_port.h"
#include "port/port_driver.h"
#include "port/port.h"
#include "port/port_wait.h"

namespace {

constexpr uint32_t kConnectTicks = 5 * kTicksPerSecond;
constexpr uint32_t kTrialTicks = 9;                        // about half a second
constexpr uint32_t kAnswerTicks = 3 * kTicksPerSecond;     // for each COM-PORT answer
constexpr size_t kHeardAheadRoom = 8 * kNasiBlock;
constexpr size_t kServerWordsShown = 160;
constexpr const char* kTelnetPrefix = "telnet:";

struct CircuitAddress {
    bool telnet = false;
    std::string host;
    std::string port;
};

std::vector<std::string> CircuitTexts(const std::string& device) {
    std::vector<std::string> texts;
    size_t start = 0;
    for (;;) {
        size_t comma = device.find(',', start);
        texts.push_back(device.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (texts.size() > kNasiCircuits) {
        TraceNote("DEVICE= names more than 9 circuits; those after the ninth are not used");
        texts.resize(kNasiCircuits);
    }
    return texts;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// host:port, [v6 address]:port, each optionally after "telnet:".
bool ParseCircuit(const std::string& text, CircuitAddress& address) {
    std::string rest = text;
    address.telnet = StartsWithNoCase(rest, kTelnetPrefix);
    if (address.telnet) rest.erase(0, std::strlen(kTelnetPrefix));
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        address.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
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
    int fd = socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    candidate.ai_protocol);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int error = connect(fd, candidate.ai_addr, candidate.ai_addrlen) == 0 ? 0 : errno;
    while (error == EINPROGRESS) {
        port.reports.console.CheckKeyboard();
        uint32_t elapsed = ElapsedTicks(start, ReadTicks());
        if (elapsed >= kConnectTicks) {
            error = ETIMEDOUT;
            break;
        }
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, 0) == 0) {
            AwaitLink(port, fd, POLLOUT, kConnectTicks - elapsed);
            continue;
        }
        socklen_t length = sizeof error;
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
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> candidates(found, freeaddrinfo);
    uint32_t start = ReadTicks();
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        int fd = ConnectWithin(port, *candidate, start, why);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Circuit i of the list, connected, or -1 with the reason noted.
int OpenCircuit(Port& port, int circuit, const std::string& text, bool& telnet, std::vector<std::string>& reasons) {
    CircuitAddress address;
    std::string why = "not of the form host:port or telnet:host:port";
    int fd = ParseCircuit(text, address) ? ConnectCircuit(port, address, why) : -1;
    if (fd < 0) reasons.push_back(FormatMessage("Circuit %d (%s): %s", circuit, text.c_str(), why.c_str()));
    telnet = address.telnet;
    return fd;
}

// Typed text goes out at once rather than waiting to fill a segment.
void SendPromptly(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

size_t WriteStep(Port& port, const uint8_t* bytes, size_t count) { return NasiSendBlock(port, bytes, count); }

uint16_t ReadStep(Port& port, uint8_t* into, uint16_t room);

std::string HeldBackReason(Port& port) {
    return FormatMessage("Virtual circuit %d: the peer reads nothing, so the connection takes no byte",
                         port.runState.circuit);
}

LinkIo Link(Port& port) { return {port, port.link.circuitFd, ReadStep, WriteStep, HeldBackReason}; }

// Takes telnet out of `count` received bytes in place; returns the data bytes and
// appends what must be answered to `replies`.
size_t TakeTelnet(PortLink& link, uint8_t* bytes, size_t count, std::string& replies) {
    if (!link.circuitTelnet) return count;
    return TelnetReceive(link.telnet, bytes, count, bytes, replies);
}

void SendReplies(Port& port, const std::string& replies) {
    if (replies.empty()) return;
    SendThroughLink(Link(port), reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
}

void KeepHeard(PortLink& link, const uint8_t* data, size_t count) {
    link.heardAhead.insert(link.heardAhead.end(), data, data + count);
    if (count > 0) link.drained = false;   // the next wait takes them before it polls
}

bool HeardAheadFull(const PortLink& link) { return link.heardAhead.size() >= kHeardAheadRoom; }

size_t HeardAheadRoom(const PortLink& link) {
    return std::min(kNasiBlock, kHeardAheadRoom - std::min(kHeardAheadRoom, link.heardAhead.size()));
}

uint16_t ReadStep(Port& port, uint8_t* into, uint16_t room) {
    PortLink& link = port.link;
    if (!link.heardAhead.empty()) {
        size_t taken = std::min<size_t>(room, link.heardAhead.size());
        std::copy_n(link.heardAhead.begin(), taken, into);
        link.heardAhead.erase(link.heardAhead.begin(), link.heardAhead.begin() + static_cast<long>(taken));
        return static_cast<uint16_t>(taken);
    }
    size_t got = ReadLink(port, link.circuitFd, into, std::min<size_t>(room, kNasiBlock));
    std::string replies;
    size_t data = TakeTelnet(link, into, got, replies);
    SendReplies(port, replies);
    return static_cast<uint16_t>(data);
}

// ---- the circuit on trial, before it is taken: a close is a busy circuit, not a lost link

// What a server sends before it closes a circuit: its reason, as one line.
std::string ServerWords(const std::vector<uint8_t>& heard) {
    std::string words;
    for (uint8_t byte : heard) {
        if (byte == '\r' || byte == '\n') byte = ' ';
        if (byte == ' ' && (words.empty() || words.back() == ' ')) continue;
        words += static_cast<char>(byte);
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    if (words.size() > kServerWordsShown) words = words.substr(0, kServerWordsShown) + "...";
    return EscapedText(words);
}

bool SendOnTrial(int fd, const std::string& bytes, std::string& closed) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            closed = std::string("send: ") + std::strerror(errno);
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One read of a circuit on trial; false when the server has closed it, with how in `closed`.
bool HearOnTrial(Port& port, std::string& closed) {
    PortLink& link = port.link;
    uint8_t block[kNasiBlock];
    ssize_t got = recv(link.circuitFd, block, HeardAheadRoom(link), MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        closed = std::string("recv: ") + std::strerror(errno);
        return false;
    }
    std::string replies;
    KeepHeard(link, block, TakeTelnet(link, block, static_cast<size_t>(got), replies));
    return SendOnTrial(link.circuitFd, replies, closed);
}

// A send that failed because the server had closed the circuit may leave its
// words unread: they are read, without answers, before the verdict.
void KeepLastWords(PortLink& link) {
    uint8_t block[kNasiBlock];
    std::string unanswered;
    for (;;) {
        ssize_t got = recv(link.circuitFd, block, HeardAheadRoom(link), MSG_DONTWAIT);
        if (got <= 0) return;
        KeepHeard(link, block, TakeTelnet(link, block, static_cast<size_t>(got), unanswered));
    }
}

// Hears a circuit on trial until `done` holds or `ticks` pass; false when the
// server closed it.  The converter's words are kept for the terminal.
template <typename Done>
bool HearTrial(Port& port, uint32_t ticks, Done done, std::string& closed) {
    PortLink& link = port.link;
    uint32_t start = ReadTicks();
    for (;;) {
        port.reports.console.CheckKeyboard();
        if (done() || HeardAheadFull(link)) return true;
        uint32_t elapsed = ElapsedTicks(start, ReadTicks());
        if (elapsed >= ticks) return true;
        if (AwaitLink(port, link.circuitFd, POLLIN, ticks - elapsed) && !HearOnTrial(port, closed)) return false;
    }
}

struct ComPortResult {
    ComPortStep step;
    bool answered;
    uint32_t value;
};

// Asks the server for each setting in turn, each after the last is answered: the
// answers to one command come back under one code.  False when the server closed
// the circuit; a request left without an answer ends the questions.
bool AskServerPort(Port& port, const std::string& name, std::vector<ComPortResult>& results, std::string& closed) {
    TelnetState& telnet = port.link.telnet;
    for (const ComPortStep& step : ComPortSteps(port.settings)) {
        ComPortAnswer& answer = telnet.answers[static_cast<size_t>(step.command)];
        answer = ComPortAnswer{};
        TraceNote(FormatMessage("%s: COM-PORT request: %s %s", name.c_str(), step.value ? "set the" : "ask for the",
                                step.what) +
                  (step.value ? " to " + ComPortValueText(step.command, step.value) : std::string()));
        if (!SendOnTrial(port.link.circuitFd, ComPortRequest(step.command, step.value, step.width), closed)) return false;
        if (!HearTrial(port, kAnswerTicks, [&] { return answer.seen; }, closed)) return false;
        results.push_back({step, answer.seen, answer.value});
        if (!answer.seen) return true;
        TraceNote(FormatMessage("%s: COM-PORT answer: %s %s", name.c_str(), step.what,
                                ComPortValueText(step.command, answer.value).c_str()));
    }
    return true;
}

// A circuit is taken once it has stayed open for the trial's time, or sooner when
// the server has answered a COM-PORT request: a busy server (ser2net's "Port
// already in use", a device that would not open) closes at once, often after
// saying why.  "" when the circuit is taken, else why it was passed over.
std::string TryCircuit(Port& port, const std::string& name, std::vector<ComPortResult>& results) {
    PortLink& link = port.link;
    std::string closed;
    uint32_t start = ReadTicks();
    bool open = !link.circuitTelnet || SendOnTrial(link.circuitFd, OfferComPort(link.telnet), closed);
    if (open)
        open = HearTrial(port, kTrialTicks, [&] { return link.telnet.comPort == ComPortStage::Agreed; }, closed);
    if (open && link.telnet.comPort == ComPortStage::Agreed) open = AskServerPort(port, name, results, closed);
    bool answered = !results.empty() && results.front().answered;
    uint32_t spent = std::min(ElapsedTicks(start, ReadTicks()), kTrialTicks);
    if (open && !answered) open = HearTrial(port, kTrialTicks - spent, [] { return false; }, closed);
    link.hangupSeen = false;
    if (open) return "";
    KeepLastWords(link);
    std::string words = ServerWords(link.heardAhead);
    std::string how = !words.empty()  ? "saying \"" + words + "\""
                      : closed.empty() ? std::string("without a word")
                                       : "(" + closed + ")";
    return "busy: the server closed it at once, " + how;
}

// What the server's answers mean for the run: a setting it rejects outright (no
// answer, or none of its values) ends the run with the LOCAL driver's message for
// a device that refuses it; a value it keeps otherwise is noted and shown.
void JudgeServerPort(Port& port, const std::string& name, const std::vector<ComPortResult>& results) {
    for (const ComPortResult& result : results) {
        const ComPortStep& step = result.step;
        bool rejected = !result.answered || (step.value != 0 && result.value == 0);
        if (rejected && step.refused) {
            NoteLinkReason(port, FormatMessage("%s: the server %s the request to set the %s to %s", name.c_str(),
                                               result.answered ? "rejected" : "did not answer", step.what,
                                               ComPortValueText(step.command, step.value).c_str()));
            FatalError(step.refused);
        }
        if (!result.answered) TraceNote(FormatMessage("%s: the server did not say its %s", name.c_str(), step.what));
        else if (step.value != 0 && result.value != step.value)
            TraceNote(FormatMessage("%s: asked for %s %s, the server reports %s", name.c_str(), step.what,
                                    ComPortValueText(step.command, step.value).c_str(),
                                    ComPortValueText(step.command, result.value).c_str()));
    }
}

// Why a telnet circuit's server port was left as it is.
void NoteComPortUnused(const std::string& name, ComPortStage stage) {
    const char* why = stage == ComPortStage::Refused ? "refuses COM-PORT (RFC 2217)"
                                                     : "does not answer the offer of COM-PORT (RFC 2217)";
    TraceNote(FormatMessage("%s: the server %s; its port keeps its own speed, format and flow control", name.c_str(),
                            why));
}

std::string ConnectionDetail(Port& port, const std::vector<ComPortResult>& results, int circuit) {
    bool told = std::any_of(results.begin(), results.end(), [](const ComPortResult& r) { return r.answered; });
    if (told) return ComPortLineText(port.link.telnet.answers);
    return FormatMessage("circuit %d", circuit);
}

void TakeCircuit(Port& port, int circuit, const std::string& name, const std::vector<ComPortResult>& results) {
    port.runState.circuit = circuit;
    port.runState.portOpen = true;
    if (port.link.circuitTelnet && results.empty()) NoteComPortUnused(name, port.link.telnet.comPort);
    JudgeServerPort(port, name, results);
    std::string detail = ConnectionDetail(port, results, circuit);
    TraceNote(FormatMessage("Circuit %d (%s) taken, %s", circuit, name.c_str(), detail.c_str()));
    port.reports.port.ShowConnection(NetworkDriverFor(PortKind::Nasi).connectionTitle,
                                     CircuitConnectionText(name, detail));
}

void DropCircuit(PortLink& link) {
    close(link.circuitFd);
    link.circuitFd = -1;
}

void OpenNasi(Port& port) {
    PortLink& link = port.link;
    std::vector<std::string> texts = CircuitTexts(port.settings.device);
    if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); }))
        FatalError("NASI/NCSI not loaded.");
    std::vector<std::string> reasons;
    for (int circuit = 0; circuit < static_cast<int>(texts.size()); ++circuit) {
        const std::string& name = texts[circuit];
        if (name.empty()) continue;
        bool telnet = false;
        int fd = OpenCircuit(port, circuit, name, telnet, reasons);
        if (fd < 0) continue;
        SendPromptly(fd);
        link.circuitFd = fd;
        link.circuitTelnet = telnet;
        link.telnet = TelnetState{};
        link.heardAhead.clear();
        std::vector<ComPortResult> results;
        std::string busy = TryCircuit(port, name, results);
        if (!busy.empty()) {
            DropCircuit(link);
            reasons.push_back(FormatMessage("Circuit %d (%s) passed over, %s", circuit, name.c_str(), busy.c_str()));
            continue;
        }
        for (const std::string& reason : reasons) NoteLinkReason(port, reason);
        return TakeCircuit(port, circuit, name, results);
    }
    for (const std::string& reason : reasons) NoteLinkReason(port, reason);
    FatalError("NASI/NCSI virtual circuit not found.");
}

void CloseNasi(Port& port) {
    if (!port.runState.portOpen) return;
    DropCircuit(port.link);
    port.runState.portOpen = false;
}

void SendNasi(Port& port, uint16_t count, const uint8_t* bytes, const char* label) {
    TraceRecord(count, bytes, "SEN", label);
    if (!port.link.circuitTelnet) return SendThroughLink(Link(port), bytes, count);
    std::string wire = TelnetEncode(bytes, count);
    SendThroughLink(Link(port), reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
}

bool WaitNasi(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return WaitForLinkBytes(Link(port), buffer, count, seconds);
}

// One read of the open circuit into the heard-ahead store; a close is a lost link.
void HearOpenCircuit(Port& port) {
    PortLink& link = port.link;
    uint8_t block[kNasiBlock];
    size_t got = ReadLink(port, link.circuitFd, block, HeardAheadRoom(link));
    std::string replies;
    KeepHeard(link, block, TakeTelnet(link, block, got, replies));
    SendReplies(port, replies);
}

}  // namespace

void HearCircuitFor(Port& port, uint16_t ticks) {
    PortLink& link = port.link;
    uint32_t start = ReadTicks();
    for (;;) {
        port.reports.console.CheckKeyboard();
        uint32_t elapsed = ElapsedTicks(start, ReadTicks());
        if (elapsed >= ticks) return;
        short events = HeardAheadFull(link) ? 0 : POLLIN;
        if (AwaitLink(port, link.circuitFd, events, ticks - elapsed) && events) HearOpenCircuit(port);
    }
}

size_t NasiSendBlock(Port& port, const uint8_t* bytes, size_t count) {
    return WriteSocket(port, port.link.circuitFd, bytes, std::min(count, kNasiBlock));
}

const PortDriver NasiPortDriver{OpenNasi, CloseNasi, SendNasi, WaitNasi};
