// Feeds one input through the receive pump of a fresh run, on an in-memory port
// and the caller's simulated clock.  Byte 0 picks the terminal type, byte 1 the options
// (one of them TERMTYPE=AUTO, every type reading along, judged as a frame wait does);
// the rest arrives in pieces whose sizes follow from the data, with pauses long
// enough to time out the escape waits.  Shared by the fuzz target and the
// regression test that replays its crash inputs.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/run.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "../tests/support/simulated_clock.h"
#include "port/port.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "term/type_learning.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace pump_harness {

// The input being fed and the clock its pauses move: the driver table's context.
struct Feed {
    const uint8_t* data;
    size_t size;
    size_t at;
    SimulatedClock& clock;
};

inline Feed& FeedOf(Port& port) { return *static_cast<Feed*>(port.driver.context); }

inline void Open(Port&) {}
inline void Send(Port&, uint16_t, const uint8_t*, const char*) {}

// A piece of the input per read; a 0xFE byte in the input stands for a pause
// of 4 seconds on the line (it is not delivered).
inline void ReadPiece(Feed& feed, ReceiveBuffer& buffer) {
    if (feed.at >= feed.size) return;
    if (feed.data[feed.at] == 0xFE) {
        ++feed.at;
        AdvanceSimulatedClock(feed.clock, 4 * kTicksPerSecond);
        return;
    }
    size_t piece = 1 + feed.data[feed.at] % 23;
    piece = std::min({piece, feed.size - feed.at, size_t(kReceiveRoom - buffer.held)});
    const void* pause = std::memchr(feed.data + feed.at, 0xFE, piece);
    if (pause) piece = static_cast<size_t>(static_cast<const uint8_t*>(pause) - (feed.data + feed.at));
    std::memcpy(buffer.bytes + buffer.held, feed.data + feed.at, piece);
    buffer.held = static_cast<uint16_t>(buffer.held + piece);
    feed.at += piece;
}

inline bool WaitWithinTicks(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks) {
    uint32_t start = ReadTicks(port.clock);
    for (;;) {
        if (buffer.held >= count) {
            buffer.examined = count;
            buffer.bytes[buffer.held] = 0;
            return true;
        }
        ReadPiece(FeedOf(port), buffer);
        if (buffer.held >= count) continue;
        if (ElapsedTicks(start, ReadTicks(port.clock)) >= ticks) break;
        SleepTicks(port.clock, 1);
    }
    buffer.examined = buffer.held;
    return false;
}

inline bool Wait(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return WaitWithinTicks(port, buffer, count, uint32_t{seconds} * kTicksPerSecond);
}

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// What a frame wait would take for a first screen: C in the first cell, the
// cursor where the host leaves it.
inline bool ShowsAFrame(const HostScreen& screen) {
    return screen.cells[0] == 'C' && screen.column == 75 && screen.row == 23;
}

// The run is fresh, made by the caller for this one input on the caller's clock,
// which starts again at 0; afterwards the run holds what the input left, for the
// caller to check.
inline void Pump(Run& run, SimulatedClock& clock, const uint8_t* data, size_t size) {
    if (size < 2) return;
    Settings& settings = run.settings;
    Terminal& terminal = run.terminal;
    ResetSimulatedClock(clock, 0);
    run.port.clock = clock.table;
    Feed feed{data + 2, size - 2, 0, clock};
    run.port.driver = PortDriver{Open, Open, Send, Wait, WaitWithinTicks, &feed};

    settings.termType = static_cast<TermType>(1 + data[0] % 5);
    uint8_t options = data[1];
    settings.ignoreBell = options & 1;
    settings.statusJump = options & 2;
    settings.statusZap = options & 4;
    settings.xclockEnabled = options & 8;
    settings.xclockCell = 1999;
    settings.xclockChar = '@';
    run.answers.direction = options & 16 ? Direction::Download : Direction::Upload;
    settings.resetKey = KeySequence{1, {'r'}};
    settings.enterKey = KeySequence{1, {'e'}};
    settings.redisplayKey = KeySequence{1, {'d'}};
    if (options & 32) StartMirror(terminal);
    if (options & 64) {
        settings.termType = kTermTypeAuto;
        StartTypeLearning(terminal);
    }

    try {
        while (feed.at < feed.size || terminal.received.held > 0) {
            // While the type is learned, held bytes that no reading can finish
            // wait for more: at the end of the input nothing more comes.
            if (!PumpReceived(terminal, 1) && feed.at >= feed.size) break;
            JudgeLearnedReadings(terminal, ShowsAFrame);
            Check(terminal.received.held <= kReceiveRoom);
            Check(terminal.screen.cursorCell < kScreenCells);
            Check(terminal.screen.cursorCell == CellOf(terminal.screen.column, terminal.screen.row));
        }
    } catch (const FatalUnwind& unwind) {
        // The tenth bell ends a run, and so does a first frame that two readings
        // show each their own way; nothing else may.
        Check(run.answers.bellCount == 10 || unwind.message == kTermTypeUndecided);
    }
    StopMirror(terminal);
    run.port.driver.context = nullptr;   // the feed goes with this call
}

}  // namespace pump_harness
