// The receive pump, the plain-character rules shared by every terminal type,
// the bell rule and the XCLOCK= watch.
#include "term/receive_pump.h"

#include <cstring>

#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port_driver.h"
#include "term/escape_wait.h"
#include "term/host_screen.h"
#include "term/terminal_types.h"

EmulatorState emulator;
ConsumeObserver consumeObserver;

namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kCr = 0x0D;
constexpr uint16_t kLoneEscSeconds = 3;
constexpr uint16_t kBellFirstTicks = 40;
constexpr uint16_t kBellBetweenKeysTicks = 20;
constexpr uint8_t kFatalBellCount = 10;

bool IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7F; }

void PrintChar(uint8_t c) {
    emulator.justWrapped = false;
    if (hostScreen.column == kScreenColumns) {
        MoveCursor(0, static_cast<int16_t>(hostScreen.row + 1));
        emulator.justWrapped = true;
    }
    WriteAtCursor(c);
    MoveCursor(static_cast<int16_t>(hostScreen.column + 1), hostScreen.row);
}

// The converter rings when it refuses what was typed: clear its keyboard,
// then have the frame entered again (upload) or painted again (download).
void RingBell() {
    WaitTicks(kBellFirstTicks);
    SendKeyBytewise(settings.resetKey, "RESET");
    WaitTicks(kBellBetweenKeysTicks);
    if (transferJob.direction == Direction::Upload) {
        SendKeyBytewise(settings.enterKey, "ENTER");
        emulator.uploadBellSeen = true;
    } else {
        SendKeyBytewise(settings.redisplayKey, "REDISP");
    }
    if (++emulator.bellCount >= kFatalBellCount) FatalError("Protocol converter appears to have hung.");
}

void PassOnControl(uint8_t c) {
    if (auto passOn = TerminalTypeInUse().passOnControl) passOn(c);
}

uint16_t PlainRunLength() {
    const void* esc = std::memchr(receiveBuffer.bytes, kEsc, receiveBuffer.held);
    if (!esc) return receiveBuffer.held;
    return static_cast<uint16_t>(static_cast<const uint8_t*>(esc) - receiveBuffer.bytes);
}

void ApplyPlainRun() {
    uint16_t length = PlainRunLength();
    for (uint16_t i = 0; i < length; ++i) HandleHostChar(receiveBuffer.bytes[i]);
    if (length > 0) ConsumeReceived(length, "chars");
}

void WatchXclock() {
    if (!settings.xclockEnabled || settings.xclockCell >= kScreenCells) return;
    bool showing = hostScreen.cells[settings.xclockCell] == settings.xclockChar;
    if (!emulator.xclockShown && showing) {
        emulator.xclockShown = true;
    } else if (emulator.xclockShown && !showing) {
        emulator.xclockShown = false;
        emulator.xclockCleared = true;
    }
}

}  // namespace

void ResetReceivePump() {
    receiveBuffer = ReceiveBuffer{};
    emulator = EmulatorState{};
    consumeObserver = nullptr;
}

bool PumpReceived(uint16_t seconds) {
    // Bytes left over from the last call are used up before the port is read
    // again: a read after every escape sequence would cost a system call for
    // every few characters of a busy line.  The order of the bytes is the same.
    if (receiveBuffer.held == 0) {
        portDriver.WaitForBytes(1, seconds);
        portDriver.WaitForBytes(kReceiveRoom, 0);
    }
    if (receiveBuffer.held == 0) return false;
    ApplyPlainRun();
    if (receiveBuffer.held > 0 && receiveBuffer.bytes[0] == kEsc) DispatchEscape();
    WatchXclock();
    return true;
}

void ConsumeReceived(uint16_t count, const char* label) {
    if (count == 0) count = receiveBuffer.examined;
    if (receiveBuffer.held == 0) return;
    if (count > receiveBuffer.held) count = receiveBuffer.held;
    TraceRecord(count, receiveBuffer.bytes, "rec", label);
    if (consumeObserver) consumeObserver(count, receiveBuffer.bytes, label);
    receiveBuffer.held = static_cast<uint16_t>(receiveBuffer.held - count);
    std::memmove(receiveBuffer.bytes, receiveBuffer.bytes + count, receiveBuffer.held);
    receiveBuffer.bytes[receiveBuffer.held] = 0;
    receiveBuffer.examined = 0;
}

void HandleHostChar(uint8_t c) {
    if (IsPrintable(c)) {
        PrintChar(c);
    } else if (c == kCr && !emulator.justWrapped) {
        MoveCursor(0, static_cast<int16_t>(hostScreen.row + 1));
    } else if (c == kBs) {
        MoveCursor(static_cast<int16_t>(hostScreen.column - 1), hostScreen.row);
    } else if (c == kBel && !settings.ignoreBell) {
        RingBell();
    } else {
        PassOnControl(c);
    }
}

void DispatchEscape() {
    if (!portDriver.WaitForBytes(2, kLoneEscSeconds)) {
        ConsumeReceived(0, "lone ESC");
        return;
    }
    TerminalTypeInUse().parseEscape();
}
