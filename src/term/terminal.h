// The terminal the program plays for the converter: the host screen it paints,
// the emulator's state, and the bytes received and not yet consumed.  The driver
// makes one for the run over the run's port; the transfer code gets it by
// reference, and every operation of this layer works on it.
#pragma once
#include "core/run_state.h"
#include "port/port.h"
#include "port/receive_buffer.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"

struct Terminal {
    Port& port;
    const Settings& settings;
    HostScreen screen{};
    EmulatorState emulator{};
    ReceiveBuffer received{};
    // The transfer in hand, which decides what a bell asks the converter for.
    Direction direction = Direction::Upload;
    // Sees every consumption as it is traced; for tests.
    ConsumeObserver observer = nullptr;

    explicit Terminal(Port& runPort);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
};
