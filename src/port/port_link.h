// The link the port drivers hold open, one for the run: the serial line of the
// LOCAL and INT14 drivers or the NASI/NCSI circuit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "port/serial_line.h"
#include "port/telnet.h"

namespace tavro {

struct PortLink {
    SerialLine line;            // LOCAL and INT14
    int circuitFd = -1;         // NASI/NCSI: the connected circuit
    bool circuitTelnet = false; // the circuit speaks telnet
    TelnetState telnet;
    // NASI/NCSI: data read before anyone asked for them (while the circuit was on
    // trial at open, or while the run waited between keys so that telnet was
    // answered at once); the next wait for bytes takes them first.
    std::vector<uint8_t> heardAhead;
    bool hangupSeen = false;    // poll() reported a hang-up or an error on the link
    bool lost = false;          // the link went away; later sends are dropped
    bool sendGaveUp = false;    // flow control held a send back past its time limit
    // The run is ending (after a fatal error or a signal): what is left to send
    // (CANCEL, POSTAMBLE) may wait for room only within one bound in all, counted in
    // closingWaited, and an ending signal during it (closingCut) drops the rest at
    // once.  A line that takes the bytes costs nothing of the bound.
    bool closing = false;
    bool closingCut = false;
    uint32_t closingWaited = 0;   // ticks
    bool drained = false;       // the last read took all the link had: a wait polls before it reads
    // What the next wait may let gather before it wakes (GatherBeforeNextWait), and
    // how many bytes the link now holds back its readiness for.
    uint16_t gatherBytes = 0;
    uint64_t gatherUntil = 0;   // Microseconds(port.clock)
    uint64_t gatherGrace = 0;   // microseconds the wait after a gathering one keeps the count
    uint16_t wakeCount = 1;
    uint64_t lullUntil = 0;     // Microseconds(port.clock) until which the next wait leaves the line unwatched
    bool wakeCountRefused = false;   // the link would not take a wake count: waits wake on every byte
    // LOCAL without DEVICE=: the address and interrupt line the CONNECTION box names,
    // ADR= and IRQ= or the port's standard ones.
    uint16_t address = 0;
    uint8_t irq = 0;

    PortLink() = default;
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;
    // Whatever is still open goes with the link: the line's destructor puts its
    // saved settings back, the circuit is closed.
    ~PortLink();
};

struct Port;

// The reason behind a port failure, written for whoever runs the program: into
// the trace and onto stderr once the terminal is back.
void NoteLinkReason(Port& port, const std::string& text);

}  // namespace tavro
