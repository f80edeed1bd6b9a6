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
};

extern PortLink portLink;

// Closes whatever the drivers hold open (the saved line settings put back) and
// starts afresh; for tests and for the end of a run.
void ResetPortLink();

// The reason behind a port failure, written for whoever runs the program: into
// the trace and onto stderr once the terminal is back.
void NoteLinkReason(const std::string& text);
