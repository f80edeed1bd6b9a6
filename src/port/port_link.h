// The link the port drivers hold open, one for the run: the serial line of the
// LOCAL and INT14 drivers or the NASI/NCSI circuit.
#pragma once
#include <string>

#include "port/serial_line.h"
#include "port/telnet.h"

struct PortLink {
    SerialLine line;            // LOCAL and INT14
    int circuitFd = -1;         // NASI/NCSI: the connected circuit
    bool circuitTelnet = false; // the circuit speaks telnet
    TelnetState telnet;
    bool hangupSeen = false;    // poll() reported a hang-up or an error on the link
    bool lost = false;          // the link went away; later sends are dropped
    bool stalled = false;       // a send was abandoned by the user; later sends do not wait
    bool drained = false;       // the last read took all the link had: a wait polls before it reads
    // What the next wait may let gather before it wakes (GatherBeforeNextWait), and
    // how many bytes the link now holds back its readiness for.
    uint16_t gatherBytes = 0;
    uint64_t gatherUntil = 0;   // tickClock.Microseconds()
    uint64_t gatherGrace = 0;   // microseconds the wait after a gathering one keeps the count
    uint16_t wakeCount = 1;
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
