#include "sim_session.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>

#include "sim_host.h"
#include "sim_input.h"
#include "sim_link.h"
#include "sim_log.h"
#include "sim_painter.h"
#include "sim_rng.h"

namespace hostsim {
namespace {

// How long the start of a key or reply may wait for the rest of it (the client sends some keys
// byte by byte with pauses of 4 ticks).
constexpr double kPrefixWait = 2.0;

}  // namespace

struct Simulator {
    Options options;
    StopSignal stop;
    Rng rng;
    Link link;
    Host host;
    Painter painter;
    LineDirection up;
    LineDirection down;
    std::string pendingIn;
    double pendingSince = 0;
    std::string outQueue;
    bool xoff = false;
    bool modelUnknown = true;
    bool echoDirty = false;
    int echoFrom = kCells;  // cells changed by keystrokes since the last paint
    int echoTo = 0;
    bool clientSeen = false;
    bool sessionOver = false;
    bool closeForGood = false;
    double nextTypedAt = 0;
    double lastTraffic = 0;
    double firstByte = -1;
    double lastByte = 0;
    std::deque<std::string> expectedReplies;
    bool checksFailed = false;
    bool xoffSent = false;
    double nextTickAt = 0;
    unsigned long ticks = 0;
    unsigned long repaints = 0;
    PaintCounts loggedFaults;
    unsigned long sessionsDone = 0;
    // --split-paint: the second burst of a screen and when it goes; meanwhile every
    // later output waits behind it.
    std::string heldBurst;
    double heldUntil = 0;
    // --ready-delay: the ready screen after a transfer is painted at this time; until
    // then the keyboard is locked.
    double readyAt = 0;
};

namespace {

bool StopRequested(const Simulator& sim) { return sim.stop.requested && *sim.stop.requested; }

// One fault record for each character that the painter damaged or dropped since the last call.
void LogPaintFaults(Simulator& sim) {
    const PaintCounts& now = sim.painter.counts;
    for (; sim.loggedFaults.damaged < now.damaged; ++sim.loggedFaults.damaged) LogFault(sim.host.log, "damage-down");
    for (; sim.loggedFaults.lost < now.lost; ++sim.loggedFaults.lost) LogFault(sim.host.log, "lose-down");
}

void TakePainterOutput(Simulator& sim) {
    LogPaintFaults(sim);
    if (sim.painter.out.empty()) return;
    (sim.heldUntil > 0 ? sim.heldBurst : sim.outQueue) += TelnetEscape(sim.link, sim.painter.out);
    sim.painter.out.clear();
}

// Where a screen is cut in two: halfway through its painted cells.
int SplitCell(const Screen& screen) {
    int last = 0;
    for (int i = 0; i < kCells; ++i)
        if (screen.cells[static_cast<std::size_t>(i)] != ' ') last = i;
    return std::max(1, (last + 1) / 2);
}

// A converter that paints a screen as the host's data reach it: the first half of the
// cells with the cursor where the painting stopped, then, after the gap, the rest and
// the cursor's place.
void PaintInTwoBursts(Simulator& sim) {
    const Screen& target = sim.host.screen;
    Screen first = target;
    const int split = SplitCell(target);
    std::fill(first.cells.begin() + split, first.cells.end(), ' ');
    first.cursor = split;
    PaintScreen(sim.painter, first, true, true);
    TakePainterOutput(sim);
    LogFault(sim.host.log, "split-paint");
    sim.heldUntil = NowSeconds() + sim.options.splitPaintMs / 1000.0;
    PaintScreen(sim.painter, target, false, true);
    TakePainterOutput(sim);
}

void ReleaseHeldBurst(Simulator& sim, double now) {
    if (sim.heldUntil <= 0 || now < sim.heldUntil) return;
    sim.outQueue += sim.heldBurst;
    sim.heldBurst.clear();
    sim.heldUntil = 0;
}

// Damage and loss hit the data phase only (frames, prompts and the echo of typed frames), so
// that a fault rate spoils frames for the protocol to mend rather than the command or the
// completion message that no retry covers.
bool InDataPhase(const Host& host) { return host.kind == ScreenKind::Frame || host.kind == ScreenKind::Prompt; }

void ScopeFaults(Simulator& sim) {
    const bool data = InDataPhase(sim.host);
    sim.painter.faults.damage = data ? sim.options.damageDown : 0;
    sim.painter.faults.lose = data ? sim.options.loseDown : 0;
}

void FlushEcho(Simulator& sim) {
    if (!sim.echoDirty) return;
    ScopeFaults(sim);
    if (sim.modelUnknown)
        PaintScreen(sim.painter, sim.host.screen, true, false);
    else
        PaintCells(sim.painter, sim.host.screen, sim.echoFrom, sim.echoTo);
    sim.echoDirty = false;
    sim.echoFrom = kCells;
    sim.echoTo = 0;
    sim.modelUnknown = false;
    TakePainterOutput(sim);
}

void ShowBusy(Simulator& sim) {
    if (!sim.options.xclock.enabled) return;
    PaintCellAlone(sim.painter, sim.options.xclock.cell, sim.options.xclock.ch);
}

bool IsTransferScreen(ScreenKind kind) { return kind != ScreenKind::Ready; }

void Repaint(Simulator& sim) {
    ScopeFaults(sim);
    if (sim.options.splitPaintMs > 0 && IsTransferScreen(sim.host.kind) && sim.heldUntil <= 0) {
        TakePainterOutput(sim);   // what went before the screen goes in its first burst
        PaintInTwoBursts(sim);
    } else {
        PaintScreen(sim.painter, sim.host.screen, true, true);
    }
    sim.modelUnknown = false;
    sim.echoDirty = false;
    sim.echoFrom = kCells;
    sim.echoTo = 0;
    ++sim.repaints;
}

bool BellAllowed(const Host& host) {
    // Not before the checking mode is settled: a bell there would turn the sensing frame into a
    // rejection, and the client would take the host for a CRC host.
    return host.kind == ScreenKind::Frame || (host.kind == ScreenKind::Prompt && host.acceptedThisTransfer >= 2);
}

void SendFttermQueries(Simulator& sim) {
    const TerminalModel& m = sim.painter.model;
    EmitRaw(sim.painter, "\x1b" "5");
    sim.expectedReplies.push_back(
        std::string{'\x1b', 'Y', static_cast<char>(m.row + 32), static_cast<char>(m.column + 32)});
    EmitRaw(sim.painter, "\x1b" "6");
    sim.expectedReplies.push_back("\x1b" "6@@\r");
}

void PaintHostScreen(Simulator& sim) {
    const ScreenKind kind = sim.host.kind;
    ShowBusy(sim);
    if (IsTransferScreen(kind) && RandomChance(sim.rng, sim.options.silence)) {
        LogFault(sim.host.log, "silence");
        sim.modelUnknown = true;
        TakePainterOutput(sim);
        return;
    }
    Repaint(sim);
    if (BellAllowed(sim.host) && RandomChance(sim.rng, sim.options.bells)) {
        LogFault(sim.host.log, "bell");
        EmitRaw(sim.painter, "\a");
    }
    if (sim.options.fttermQuery && kind == ScreenKind::Opening) SendFttermQueries(sim);
    TakePainterOutput(sim);
}

// A converter whose own flow control went wrong: once the host has answered
// --xoff-at frames, one XOFF, and no XON ever after it.
void SendLoneXoff(Simulator& sim) {
    if (sim.options.xoffAt < 0 || sim.xoffSent || !sim.host.transferOpen) return;
    if (sim.host.framesCounted < static_cast<unsigned long>(sim.options.xoffAt)) return;
    sim.xoffSent = true;
    LogFault(sim.host.log, "xoff-at");
    sim.outQueue += '\x13';
}

// The converter's status-line clock, repainted every --status-tick seconds
// whatever the host does, with the cursor put back where the host left it: a
// line that is never quiet.
void PaintStatusClock(Simulator& sim) {
    Screen target = sim.host.screen;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02lu:%02lu:%02lu", sim.ticks / 3600 % 24, sim.ticks / 60 % 60, sim.ticks % 60);
    ++sim.ticks;
    const int start = (kRows - 1) * kColumns + 70;
    for (int i = 0; clock[i]; ++i) target.cells[static_cast<std::size_t>(start + i)] = clock[i];
    PaintCells(sim.painter, target, start, start + 8);
    TakePainterOutput(sim);
}

void TickStatusClock(Simulator& sim, double now) {
    if (sim.options.statusTick <= 0 || !sim.clientSeen || now < sim.nextTickAt) return;
    PaintStatusClock(sim);
    sim.nextTickAt = now + sim.options.statusTick;
}

void HandleReply(Simulator& sim, HostReply reply) {
    switch (reply) {
        case HostReply::None:
            break;
        case HostReply::Echo:
            sim.echoDirty = true;
            break;
        case HostReply::NewScreen:
            PaintHostScreen(sim);
            break;
        case HostReply::CloseLink:
            sim.sessionOver = true;
            sim.closeForGood = true;
            break;
    }
}

void CheckReply(Simulator& sim, const InputItem& item) {
    const std::string got(item.bytes);
    const bool expected = !sim.expectedReplies.empty() && sim.expectedReplies.front() == got;
    if (!sim.expectedReplies.empty()) sim.expectedReplies.pop_front();
    if (!expected) sim.checksFailed = true;
    if (LogEnabled(sim.host.log)) {
        LogRecord record = BeginRecord(sim.host.log, "check");
        AddText(record, "what", InputKindName(item.kind));
        AddHex(record, "hex", got);
        AddText(record, "result", expected ? "ok" : "wrong");
        WriteRecord(record);
    }
    if (!expected) std::fprintf(stderr, "%swrong %s reply from the terminal\n", MessagePrefix(sim.host.log).c_str(), InputKindName(item.kind));
}

void HandleTyped(Simulator& sim, char ch, double now) {
    const bool data = sim.host.state == HostState::UploadPrompt;
    if (data && RandomChance(sim.rng, sim.options.loseUp)) {
        LogFault(sim.host.log, "lose-up");
        return;
    }
    if (data && RandomChance(sim.rng, sim.options.damageUp)) {
        LogFault(sim.host.log, "damage-up");
        const char other = static_cast<char>(0x21 + RandomBelow(sim.rng, 0x5E));
        ch = other == ch ? (ch == '!' ? '"' : '!') : other;
    }
    const int at = sim.host.screen.cursor;
    if (HostTyped(sim.host, ch) == HostReply::Echo) {
        sim.echoDirty = true;
        sim.echoFrom = std::min(sim.echoFrom, at);
        sim.echoTo = std::max(sim.echoTo, at + 1);
    }
    if (sim.options.slowEchoMs > 0) {
        sim.nextTypedAt = now + sim.options.slowEchoMs / 1000.0;
        FlushEcho(sim);
    }
}

// --ready-delay: a keyboard locked until the ready screen comes drops what is typed
// into it and rings.
bool DroppedWhileLocked(Simulator& sim, const InputItem& item) {
    if (sim.readyAt <= 0 || item.kind == InputKind::Xon || item.kind == InputKind::Xoff) return false;
    LogFault(sim.host.log, "ready-delay");
    sim.outQueue += '\a';
    return true;
}

void PaintReadyWhenDue(Simulator& sim, double now) {
    if (sim.readyAt <= 0 || now < sim.readyAt) return;
    sim.readyAt = 0;
    PaintHostScreen(sim);
}

void HandleItem(Simulator& sim, const InputItem& item, double now) {
    if (item.kind != InputKind::Typed) LogKey(sim.host.log, InputKindName(item.kind));
    if (DroppedWhileLocked(sim, item)) return;
    switch (item.kind) {
        case InputKind::Xon:
        case InputKind::Xoff:
            sim.xoff = item.kind == InputKind::Xoff;
            break;
        case InputKind::Enter:
            FlushEcho(sim);
            if (sim.options.readyDelayMs > 0 && sim.host.state == HostState::Closing) {
                HostEnter(sim.host);
                sim.readyAt = now + sim.options.readyDelayMs / 1000.0;
                break;
            }
            HandleReply(sim, HostEnter(sim.host));
            SendLoneXoff(sim);
            break;
        case InputKind::Right:
            HandleReply(sim, HostRight(sim.host));
            break;
        case InputKind::Redisplay:
            FlushEcho(sim);
            if (sim.host.state == HostState::DownloadFrame && LogEnabled(sim.host.log)) {
                LogRecord record = BeginRecord(sim.host.log, "frame");
                AddText(record, "dir", "down");
                AddText(record, "seq", std::string(1, sim.host.shownSequence));
                AddText(record, "result", "repainted");
                WriteRecord(record);
            }
            if (sim.host.state != HostState::Stopped) {
                HostRedisplay(sim.host);
                ShowBusy(sim);
                Repaint(sim);
                TakePainterOutput(sim);
            }
            break;
        case InputKind::Cancel:
            FlushEcho(sim);
            HandleReply(sim, HostCancel(sim.host));
            break;
        case InputKind::Typed:
            HandleTyped(sim, item.bytes[0], now);
            break;
        case InputKind::CursorReply:
        case InputKind::StatusReply:
            CheckReply(sim, item);
            break;
        case InputKind::Reset:
        case InputKind::Unknown:
        case InputKind::NeedMore:
            break;
    }
}

void ProcessInput(Simulator& sim, double now) {
    while (!sim.pendingIn.empty() && !sim.sessionOver) {
        if (sim.host.state == HostState::Stopped) {
            sim.pendingIn.clear();
            break;
        }
        const bool expired = now - sim.pendingSince >= kPrefixWait;
        const InputItem item = MatchInput(sim.pendingIn, sim.options.keys, !sim.expectedReplies.empty(), expired);
        if (item.kind == InputKind::NeedMore) break;
        if (item.kind == InputKind::Typed && sim.options.slowEchoMs > 0 && now < sim.nextTypedAt) break;
        const std::string bytes(item.bytes);
        sim.pendingIn.erase(0, item.length);
        sim.pendingSince = now;
        InputItem owned = item;
        owned.bytes = bytes;
        HandleItem(sim, owned, now);
    }
    FlushEcho(sim);
}

void FirstContact(Simulator& sim) {
    sim.clientSeen = true;
    sim.nextTickAt = NowSeconds() + sim.options.statusTick;
    sim.modelUnknown = true;
    Repaint(sim);
    TakePainterOutput(sim);
}

void ReceiveFromLink(Simulator& sim, double now) {
    const std::size_t allowance = LineAllowance(sim.up, now);
    std::string data, raw;
    const ReadResult result = ReadLink(sim.link, allowance, data, raw);
    if (result == ReadResult::Closed) {
        sim.sessionOver = true;
        return;
    }
    if (result == ReadResult::Nothing) return;
    LineAccount(sim.up, now, raw.size());
    LogBytes(sim.host.log, "rx", raw);
    sim.lastTraffic = now;
    sim.lastByte = now;
    if (sim.firstByte < 0) sim.firstByte = now;
    if (!sim.clientSeen) {
        ReleaseHeldSlave(sim.link);
        FirstContact(sim);
    }
    if (sim.pendingIn.empty()) sim.pendingSince = now;
    sim.pendingIn += data;
}

void SendToLink(Simulator& sim, double now) {
    if (sim.outQueue.empty() || sim.xoff) return;
    const std::size_t count = std::min(LineAllowance(sim.down, now), sim.outQueue.size());
    if (count == 0) return;
    const long written = WriteLink(sim.link, std::string_view(sim.outQueue.data(), count));
    if (written < 0) {
        sim.sessionOver = true;
        return;
    }
    const auto n = static_cast<std::size_t>(written);
    LineAccount(sim.down, now, n);
    LogBytes(sim.host.log, "tx", std::string_view(sim.outQueue.data(), n));
    sim.outQueue.erase(0, n);
    if (n > 0) {
        sim.lastTraffic = now;
        sim.lastByte = now;
    }
}

// How long the loop may sleep: to the nanosecond, since with a lead of a millisecond or less
// a wait rounded up to whole milliseconds would leave the line idle.
timespec WaitTime(const Simulator& sim, double now, bool readBlocked, bool writeBlocked) {
    double wake = sim.lastTraffic + sim.options.idleSeconds;
    if (readBlocked) wake = std::min(wake, LineNextSlot(sim.up, now));
    if (writeBlocked) wake = std::min(wake, LineNextSlot(sim.down, now));
    if (sim.options.statusTick > 0 && sim.clientSeen) wake = std::min(wake, sim.nextTickAt);
    if (sim.heldUntil > 0) wake = std::min(wake, sim.heldUntil);
    if (sim.readyAt > 0) wake = std::min(wake, sim.readyAt);
    if (!sim.pendingIn.empty()) {
        wake = std::min(wake, sim.pendingSince + kPrefixWait);
        if (sim.options.slowEchoMs > 0) wake = std::min(wake, sim.nextTypedAt);
    }
    const double seconds = std::clamp(wake - now, 0.0, 1e6);
    const double whole = std::floor(seconds);
    return timespec{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
}

// One pass of the loop: wait for the link or the next timer, then move what can move.
void Step(Simulator& sim) {
    double now = NowSeconds();
    pollfd fds[2]{};
    fds[1] = pollfd{sim.stop.fd, POLLIN, 0};
    const bool listening = sim.link.kind == LinkKind::Tcp && !sim.link.connected;
    bool readBlocked = false, writeBlocked = false;
    if (listening) {
        fds[0] = pollfd{sim.link.listenFd, POLLIN, 0};
    } else {
        short events = 0;
        if (LineAllowance(sim.up, now) > 0) events |= POLLIN;
        else readBlocked = true;
        if (!sim.outQueue.empty() && !sim.xoff) {
            if (LineAllowance(sim.down, now) > 0) events |= POLLOUT;
            else writeBlocked = true;
        }
        fds[0] = pollfd{sim.link.fd, events, 0};
    }
    const timespec wait = WaitTime(sim, now, readBlocked, writeBlocked);
    const int ready = ppoll(fds, sim.stop.fd >= 0 ? 2 : 1, &wait, nullptr);
    now = NowSeconds();
    if (ready < 0) return;  // a signal: the caller looks at the stop request
    if (listening) {
        if ((fds[0].revents & POLLIN) && AcceptClient(sim.link)) {
            sim.lastTraffic = now;
            FirstContact(sim);
        }
        return;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReceiveFromLink(sim, now);
    PaintReadyWhenDue(sim, now);
    ProcessInput(sim, now);
    TickStatusClock(sim, now);
    ReleaseHeldBurst(sim, now);
    SendToLink(sim, now);
}

void EndSession(Simulator& sim) {
    HostClientGone(sim.host);
    if (!sim.expectedReplies.empty()) {
        std::fprintf(stderr, "%sthe terminal did not answer %zu queries\n", MessagePrefix(sim.host.log).c_str(), sim.expectedReplies.size());
        sim.checksFailed = true;
    }
    if (sim.link.kind == LinkKind::Tcp && sim.link.connected && !TelnetOffersRefused(sim.link)) {
        std::fprintf(stderr, "%sthe telnet client did not refuse every option\n", MessagePrefix(sim.host.log).c_str());
        sim.checksFailed = true;
    }
    ++sim.sessionsDone;
}

void ResetForNextSession(Simulator& sim) {
    sim.pendingIn.clear();
    sim.outQueue.clear();
    sim.expectedReplies.clear();
    sim.xoff = false;
    sim.xoffSent = false;
    sim.heldBurst.clear();
    sim.heldUntil = 0;
    sim.readyAt = 0;
    sim.modelUnknown = true;
    sim.echoDirty = false;
    sim.clientSeen = false;
    sim.sessionOver = false;
    sim.painter.model.cells.fill(' ');
}

int ExitCode(const Simulator& sim) {
    const HostStats& s = sim.host.stats;
    return s.abandoned > 0 || s.writeFailed || sim.checksFailed ? 1 : 0;
}

void WriteSummary(const Simulator& sim, int exitCode) {
    if (!LogEnabled(sim.host.log)) return;
    const HostStats& s = sim.host.stats;
    LogRecord r = BeginRecord(sim.host.log, "summary");
    AddCount(r, "exit", static_cast<unsigned long long>(exitCode));
    AddCount(r, "bytesUp", sim.up.bytes);
    AddCount(r, "bytesDown", sim.down.bytes);
    AddNumber(r, "busyUp", BusySeconds(sim.up.busy));
    AddNumber(r, "busyDown", BusySeconds(sim.down.busy));
    AddNumber(r, "busy", BusyUnion(sim.up.busy, sim.down.busy));
    // The last characters are still on the line for a while after they were written.
    const double end = std::max({sim.lastByte, sim.up.freeAt, sim.down.freeAt});
    AddNumber(r, "elapsed", sim.firstByte < 0 ? 0.0 : end - sim.firstByte);
    AddCount(r, "framesUp", s.framesUp);
    AddCount(r, "framesDown", s.framesDown);
    AddCount(r, "rejected", s.rejected);
    AddCount(r, "repaints", sim.repaints);
    AddCount(r, "transfers", s.transfers);
    AddCount(r, "completed", s.completed);
    AddCount(r, "abandoned", s.abandoned);
    AddCount(r, "damagedDown", sim.painter.counts.damaged);
    AddCount(r, "lostDown", sim.painter.counts.lost);
    AddCount(r, "noise", sim.painter.counts.noise);
    WriteRecord(r);
}

}  // namespace

void SimulatorDeleter::operator()(Simulator* sim) const {
    CloseLink(sim->link);
    delete sim;
}

LineSession OpenLineSession(const Options& options, const SimLog& log, HostFiles& files, StopSignal stop,
                            std::string& device, std::string& error) {
    LineSession sim(new Simulator);
    sim->options = options;
    sim->stop = stop;
    SeedRng(sim->rng, options.seed);
    sim->up.cps = sim->down.cps = options.cps;
    sim->up.lead = sim->down.lead = options.leadMs / 1000.0;
    ResetPainter(sim->painter, options.term, &sim->rng);
    sim->painter.faults = PaintFaults{options.damageDown, options.loseDown, options.noise};
    StartHost(sim->host, options.host, &sim->rng, log, &files);
    if (!OpenLink(sim->link, options, error)) return nullptr;  // the deleter closes what was opened
    device = sim->link.device;
    return sim;
}

// Serves the line's sessions until they are done, it goes idle or a stop is requested;
// returns its exit code.
int RunLine(Simulator& sim) {
    const Options& options = sim.options;
    if (options.noDevice) {  // nothing to serve; its link stays held until the process ends
        WriteSummary(sim, 0);
        return 0;
    }
    std::string error;
    sim.lastTraffic = NowSeconds();
    bool running = true;
    while (running) {
        Step(sim);
        const bool idle = NowSeconds() - sim.lastTraffic > options.idleSeconds;
        if (!sim.sessionOver && !idle && !StopRequested(sim)) continue;
        if (idle) LogFault(sim.host.log, "idle");
        EndSession(sim);
        const bool enough = options.sessions > 0 && sim.sessionsDone >= static_cast<unsigned long>(options.sessions);
        running = !(idle || StopRequested(sim) || sim.closeForGood || enough);
        if (running && !RearmLink(sim.link, error)) {
            std::fprintf(stderr, "%s%s\n", MessagePrefix(sim.host.log).c_str(), error.c_str());
            running = false;
        }
        if (running) ResetForNextSession(sim);
    }
    CloseLink(sim.link);
    const int exitCode = ExitCode(sim);
    WriteSummary(sim, exitCode);
    return exitCode;
}

}  // namespace hostsim
