#include "port/circuit_trial.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/com_port.h"
#include "port/nasi_port.h"
#include "port/port.h"
#include "port/port_wait.h"

namespace tavro {

namespace {

constexpr uint32_t kTrialTicks = 9;                        // about half a second
constexpr uint32_t kAnswerTicks = 3 * kTicksPerSecond;     // for each COM-PORT answer
constexpr size_t kHeardAheadRoom = 8 * kNasiBlock;
constexpr size_t kServerWordsShown = 160;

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
    uint32_t start = ReadTicks(port.clock);
    for (;;) {
        HearKeyboard(port.reports.console);
        if (done() || HeardAheadFull(link)) return true;
        uint32_t elapsed = ElapsedTicks(start, ReadTicks(port.clock));
        if (elapsed >= ticks) return true;
        if (AwaitLink(port, link.circuitFd, POLLIN, ticks - elapsed) && !HearOnTrial(port, closed)) return false;
    }
}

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

}  // namespace

// Takes telnet out of `count` received bytes in place; returns the data bytes and
// appends what must be answered to `replies`.
size_t TakeTelnet(PortLink& link, uint8_t* bytes, size_t count, std::string& replies) {
    if (!link.circuitTelnet) return count;
    return TelnetReceive(link.telnet, bytes, count, bytes, replies);
}

void KeepHeard(PortLink& link, const uint8_t* data, size_t count) {
    link.heardAhead.insert(link.heardAhead.end(), data, data + count);
    if (count > 0) link.drained = false;   // the next wait takes them before it polls
}

bool HeardAheadFull(const PortLink& link) { return link.heardAhead.size() >= kHeardAheadRoom; }

size_t HeardAheadRoom(const PortLink& link) {
    return std::min(kNasiBlock, kHeardAheadRoom - std::min(kHeardAheadRoom, link.heardAhead.size()));
}

// A circuit is taken once it has stayed open for the trial's time, or sooner when
// the server has answered a COM-PORT request: a busy server (ser2net's "Port
// already in use", a device that would not open) closes at once, often after
// saying why.  "" when the circuit is taken, else why it was passed over.
std::string TryCircuit(Port& port, const std::string& name, std::vector<ComPortResult>& results) {
    PortLink& link = port.link;
    std::string closed;
    uint32_t start = ReadTicks(port.clock);
    bool open = !link.circuitTelnet || SendOnTrial(link.circuitFd, OfferComPort(link.telnet), closed);
    if (open)
        open = HearTrial(port, kTrialTicks, [&] { return link.telnet.comPort == ComPortStage::Agreed; }, closed);
    if (open && link.telnet.comPort == ComPortStage::Agreed) open = AskServerPort(port, name, results, closed);
    bool answered = !results.empty() && results.front().answered;
    uint32_t spent = std::min(ElapsedTicks(start, ReadTicks(port.clock)), kTrialTicks);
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

}  // namespace tavro
