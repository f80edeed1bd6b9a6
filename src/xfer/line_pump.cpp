// The receive pump: port reads, the decoder's steps, the waits of a sequence cut
// short.
#include "xfer/line_pump.h"

#include "port/port.h"
#include "port/receive_buffer.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "term/type_learning.h"

namespace {

// While the type is learned every reading takes what is new; the held bytes
// wait for the slowest reading, so there is always room to wait for one more.
bool PumpWhileLearning(Terminal& terminal, uint16_t seconds) {
    ReceiveBuffer& received = terminal.received;
    uint16_t before = received.held;
    if (before < kReceiveRoom) {
        WaitForBytes(terminal.port, received, static_cast<uint16_t>(before + 1), seconds);
        WaitForBytes(terminal.port, received, kReceiveRoom, 0);
    }
    if (received.held == before) return false;
    LearnFromHeld(terminal, before);
    return true;
}

}  // namespace

bool PumpReceived(Terminal& terminal, uint16_t seconds) {
    if (terminal.learning) return PumpWhileLearning(terminal, seconds);
    ReceiveBuffer& received = terminal.received;
    // Bytes left over from the last call are used up before the port is read
    // again: a read after every escape sequence would cost a system call for
    // every few characters of a busy line.  The order of the bytes is the same.
    if (received.held == 0) {
        WaitForBytes(terminal.port, received, 1, seconds);
        WaitForBytes(terminal.port, received, kReceiveRoom, 0);
    }
    if (received.held == 0) return false;
    while (!DecodeHeld(terminal)) {
        EscapeWait wait = AwaitedBytes(terminal);
        if (!WaitForBytes(terminal.port, received, wait.count, wait.seconds)) ExpireAwaited(terminal);
    }
    return true;
}
