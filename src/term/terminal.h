// The terminal the program plays for the converter: the host screen it paints,
// the emulator's state, and the bytes received and not yet consumed.  The driver
// makes one for the run (each line its own) over the port, with the settings, the
// run state that keeps the type TERMTYPE=AUTO settles on and the report tables of
// the WATCH= mirror and the type shown; the transfer code gets it by reference, and
// every operation of this layer works on it.
#pragma once
#include <memory>

#include "core/run_state.h"
#include "port/port.h"
#include "port/receive_buffer.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"

namespace tavro {

struct TerminalType;
struct TypeLearning;

struct Terminal {
    Port& port;
    const Settings& settings;
    RunState& runState;
    const Reports& reports;
    HostScreen screen{};
    EmulatorState emulator{};
    ReceiveBuffer received{};
    // The escape sequence at the front of `received`, as far as it has been read.
    EscapeProgress escape{};
    // The last bytes consumed, for a second reading of them.
    ReceivedHistory history{};
    // Where replies, the bell and the consumed bytes go; whoever reads for the
    // terminal fills it: the line's reader, or a type reading's tally.
    ConverterDuties duties{};
    // Escape sequences read that its parser did not understand.
    uint32_t sequencesNotUnderstood = 0;
    // Sees every consumption as it is traced; for tests.
    ConsumeObserver observer{};
    // The terminal's own type, which it follows instead of TERMTYPE=: a type
    // reading's, or the one TERMTYPE=AUTO learned; nullptr: TERMTYPE='s.
    const TerminalType* type = nullptr;
    // TERMTYPE=AUTO: every type's reading of the converter's bytes, until one is left.
    std::unique_ptr<TypeLearning> learning;

    Terminal(Port& linePort, const Settings& runSettings, RunState& lineState, const Reports& lineReports);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
};

}  // namespace tavro
