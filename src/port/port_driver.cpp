/*
 * Chooses the driver a run uses and holds what the drivers share: paced sending, the texts of the
 * CONNECTION box and the record of an opening. SelectPortDriver copies the chosen table into the
 * port, and later calls go through that copy. During an opening, StartOpening clears port.opening,
 * KeepEntryFailure adds to it and NoteOpeningReasons passes the reasons on; OpenFirstEntry turns a
 * failed opening into the end of the run.
 */
#include "port/port_driver.h"

#include <algorithm>
#include <cctype>

#include <unistd.h>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/nasi_port.h"
#include "port/port.h"

namespace tavro {

namespace {

// The first row is also what NetworkDriverFor falls back on. Letters must differ, since the first
// match wins.
constexpr NetworkDriver kNetworkDrivers[] = {
    {PortKind::Local, 'L', &LocalPortDriver, "Using LOCAL port"},
    {PortKind::Int14, 'I', &Int14PortDriver, "Using INT14 redirection"},
    {PortKind::Nasi, 'N', &NasiPortDriver, "Using NASI/NCSI redirection"},
};

constexpr uint16_t kTicksAfterKeyByte = 4;

}  // namespace

void SendBytewise(Port& port, const uint8_t* bytes, uint16_t count, const char* label) {
    // Both checks are made again before each byte, because the SendBytes before it may have used
    // up the closing bound or lost the link. A key of 5 bytes stopped at i = 2 is noted as 3 bytes
    // not sent.
    for (uint16_t i = 0; i < count; ++i) {
        // Once the run's closing bound is spent, the rest of the key is not sent,
        // nor are its gaps waited for.
        if (ClosingSendsOver(port)) {
            TraceNote(FormatMessage("%u bytes of %s not sent: the run is ending", count - i, label));
            return;
        }
        if (port.link.lost) {
            TraceNote(FormatMessage("%s: %u bytes not sent: the link is lost", label, unsigned{count} - i));
            return;
        }
        SendBytes(port, 1, bytes + i, label);
        HearLink(port, kTicksAfterKeyByte);
    }
}

void HearLink(Port& port, uint16_t ticks) {
    const PortLink& link = port.link;
    // A lost or closed circuit must not be read, so there the time just passes. A raw circuit is
    // not read either: its data stay in the socket until the next wait.
    if (link.circuitTelnet && link.circuitFd >= 0 && !link.lost) return HearCircuitFor(port, ticks);
    WaitTicks(port.clock, ticks);
}

void SendKeyBytewise(Port& port, const KeySequence& key, const char* label) {
    SendBytewise(port, key.bytes.data(), key.count, label);
}

std::span<const NetworkDriver> NetworkDrivers() { return kNetworkDrivers; }

const NetworkDriver* NetworkDriverChosenBy(std::string_view value) {
    if (value.empty()) return nullptr;
    // Only the first character counts, in either case: "n" and "NASI" choose the same row. The
    // cast to unsigned char is needed because toupper is undefined for negative values.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    for (const NetworkDriver& network : kNetworkDrivers)
        if (network.letter == letter) return &network;
    return nullptr;
}

const NetworkDriver& NetworkDriverFor(PortKind kind) {
    for (const NetworkDriver& network : kNetworkDrivers)
        if (network.kind == kind) return network;
    return kNetworkDrivers[0];
}

std::string ConnectionText(std::string_view name, std::string_view detail) {
    constexpr std::string_view kCut = "...";
    std::string shownName = EscapedText(name);
    std::string tail = detail.empty() ? std::string() : ", " + std::string(detail);
    // Room for the name is at least 4, "..." and one character, however long the tail; the tail
    // itself is not cut. With a width of 20 and a tail of 8, room is 12: "..." and the last 9
    // characters of the name.
    size_t room = kConnectionLineWidth - std::min<size_t>(tail.size(), kConnectionLineWidth - kCut.size() - 1);
    if (shownName.size() > room)
        shownName = std::string(kCut) + shownName.substr(shownName.size() - (room - kCut.size()));
    return shownName + tail;
}

std::string CircuitConnectionText(std::string_view name, std::string_view detail) {
    constexpr std::string_view kCut = "...";
    constexpr std::string_view kTelnet = "telnet:";
    std::string shownName = EscapedText(name);
    std::string tail = detail.empty() ? std::string() : ", " + std::string(detail);
    if (shownName.size() + tail.size() <= kConnectionLineWidth) return shownName + tail;
    size_t head = shownName.compare(0, kTelnet.size(), kTelnet) == 0 ? kTelnet.size() : 0;
    size_t colon = shownName.rfind(':');
    // Without a port, the last colon may be the one in "telnet:" itself, at 6 and so below a head
    // of 7; that counts as no port.
    size_t portLength = colon == std::string::npos || colon < head ? 0 : shownName.size() - colon;
    size_t kept = head + kCut.size() + portLength + tail.size();
    // With no port to keep, or no space for even one character of the host, the plain cut from the
    // front is used.
    if (portLength == 0 || kept >= kConnectionLineWidth) return ConnectionText(name, detail);
    // With a width of 24, "telnet:abcdefghijkl:23" and detail "x": kept is 7 + 3 + 3 + 3 = 16,
    // which leaves 8 for the host and gives "telnet:abcdefgh...:23, x".
    size_t hostRoom = std::min(kConnectionLineWidth - kept, colon - head);
    return shownName.substr(0, head + hostRoom) + std::string(kCut) + shownName.substr(colon) + tail;
}

void OpenFirstEntry(Port& port, bool (*openLine)(Port& port, std::span<const LineEntry> entries)) {
    std::vector<LineEntry> entries = LineEntries(port.settings);
    // openLine must have set notOpened whenever it returns false, as that text is what the run
    // ends with.
    if (!openLine(port, entries)) FatalError(port.opening.notOpened);
}

void StartOpening(Port& port) { port.opening = LineOpening{}; }

void KeepEntryFailure(Port& port, const LineEntry& entry, std::string message, std::vector<std::string> reasons) {
    // Copied before the next line moves the message away.
    if (port.opening.notOpened.empty()) port.opening.notOpened = message;
    port.opening.failures.push_back({entry, std::move(message), std::move(reasons)});
}

void NoteOpeningReasons(Port& port) {
    for (const EntryFailure& failure : port.opening.failures)
        for (const std::string& reason : failure.reasons) NoteLinkReason(port, reason);
}

void SelectPortDriver(Port& port) { port.driver = *NetworkDriverFor(port.settings.portKind).driver; }

PortLink::~PortLink() {
    // After DropCircuit the descriptor is -1 and nothing is closed here.
    if (circuitFd >= 0) close(circuitFd);
}

void NoteLinkReason(Port& port, const std::string& text) { NoteSystemReason(port.runState, text); }

}  // namespace tavro
