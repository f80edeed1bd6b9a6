// Feeds one input through the receive pump on an in-memory port and the
// simulated clock.  Byte 0 picks the terminal type, byte 1 the options; the
// rest arrives in pieces whose sizes follow from the data, with pauses long
// enough to time out the escape waits.  Shared by the fuzz target and the
// regression test that replays its crash inputs.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/driver.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"

namespace pump_harness {

struct Feed {
    const uint8_t* data;
    size_t size;
    size_t at;
};

inline Feed feed;

inline void Open() {}
inline void Send(uint16_t, const uint8_t*, const char*) {}

// A piece of the input per read; a 0xFE byte in the input stands for a pause
// of 4 seconds on the line (it is not delivered).
inline void ReadPiece() {
    if (feed.at >= feed.size) return;
    if (feed.data[feed.at] == 0xFE) {
        ++feed.at;
        AdvanceSimulatedClock(4 * kTicksPerSecond);
        return;
    }
    size_t piece = 1 + feed.data[feed.at] % 23;
    piece = std::min({piece, feed.size - feed.at, size_t(kReceiveRoom - receiveBuffer.held)});
    const void* pause = std::memchr(feed.data + feed.at, 0xFE, piece);
    if (pause) piece = static_cast<size_t>(static_cast<const uint8_t*>(pause) - (feed.data + feed.at));
    std::memcpy(receiveBuffer.bytes + receiveBuffer.held, feed.data + feed.at, piece);
    receiveBuffer.held = static_cast<uint16_t>(receiveBuffer.held + piece);
    feed.at += piece;
}

inline bool Wait(uint16_t count, uint16_t seconds) {
    uint32_t start = ReadTicks();
    for (;;) {
        if (receiveBuffer.held >= count) {
            receiveBuffer.examined = count;
            receiveBuffer.bytes[receiveBuffer.held] = 0;
            return true;
        }
        ReadPiece();
        if (receiveBuffer.held >= count) continue;
        if (ElapsedTicks(start, ReadTicks()) >= uint32_t(seconds) * kTicksPerSecond) break;
        tickClock.SleepTicks(1);
    }
    receiveBuffer.examined = receiveBuffer.held;
    return false;
}

inline void Check(bool ok) {
    if (!ok) std::abort();
}

inline void Run(const uint8_t* data, size_t size) {
    if (size < 2) return;
    ResetSettings();
    ResetRun();
    transferJob = TransferJob{};
    ResetHostScreen();
    ResetReceivePump();
    UseSimulatedClock(0);
    portDriver = PortDriver{Open, Open, Send, Wait};

    settings.termType = static_cast<uint8_t>(1 + data[0] % 5);
    uint8_t options = data[1];
    settings.ignoreBell = options & 1;
    settings.statusJump = options & 2;
    settings.statusZap = options & 4;
    settings.xclockEnabled = options & 8;
    settings.xclockCell = 1999;
    settings.xclockChar = '@';
    transferJob.direction = options & 16 ? Direction::Download : Direction::Upload;
    settings.resetKey = KeySequence{1, {'r'}};
    settings.enterKey = KeySequence{1, {'e'}};
    settings.redisplayKey = KeySequence{1, {'d'}};
    if (options & 32) StartMirror();

    feed = Feed{data + 2, size - 2, 0};
    try {
        while (feed.at < feed.size || receiveBuffer.held > 0) {
            PumpReceived(1);
            Check(receiveBuffer.held <= kReceiveRoom);
            Check(hostScreen.cursorCell < kScreenCells);
            Check(hostScreen.cursorCell == CellOf(hostScreen.column, hostScreen.row));
        }
    } catch (const FatalUnwind&) {
        // The tenth bell ends a run; nothing else may.
        Check(emulator.bellCount == 10);
    }
    StopMirror();
}

}  // namespace pump_harness
