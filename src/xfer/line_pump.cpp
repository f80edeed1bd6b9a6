// The receive pump: port reads, the decoder's steps, the waits of a sequence cut
// short.
#include "xfer/line_pump.h"

#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port.h"
#include "port/port_driver.h"
#include "port/receive_buffer.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "term/type_learning.h"

namespace tavro {

namespace {

constexpr uint16_t kBellFirstTicks = 40;
constexpr uint16_t kBellBetweenKeysTicks = 20;
constexpr uint8_t kFatalBellCount = 10;

void SendReply(void* context, const uint8_t* bytes, uint8_t count, const char* label) {
    SendBytewise(static_cast<ConverterAnswers*>(context)->port, bytes, count, label);
}

void RingOnLine(void* context) { AnswerBell(*static_cast<ConverterAnswers*>(context)); }

void TraceReceived(void*, uint16_t count, const uint8_t* bytes, const char* label) {
    TraceRecord(count, bytes, "rec", label);
}

// While the type is learned every reading takes what is new; the held bytes
// wait for the slowest reading, so there is always room to wait for one more.
bool PumpWhileLearning(Terminal& terminal, uint32_t ticks) {
    ReceiveBuffer& received = terminal.received;
    uint16_t before = received.held;
    if (before < kReceiveRoom) WaitForBytesTicks(terminal.port, received, static_cast<uint16_t>(before + 1), ticks);
    if (received.held == before) return false;
    LearnFromHeld(terminal, before);
    return true;
}

}  // namespace

void AnswerThrough(Terminal& terminal, ConverterAnswers& answers) {
    terminal.duties = ConverterDuties{&answers, SendReply, RingOnLine, TraceReceived};
}

ConverterAnswers& AnswersOf(Terminal& terminal) { return *static_cast<ConverterAnswers*>(terminal.duties.context); }

// The converter rings when it refuses what was typed: clear its keyboard,
// then have the frame entered again (upload) or painted again (download).
void AnswerBell(ConverterAnswers& answers) {
    WaitTicks(answers.port.clock, kBellFirstTicks);
    SendKeyBytewise(answers.port, answers.settings.resetKey, "RESET");
    WaitTicks(answers.port.clock, kBellBetweenKeysTicks);
    if (answers.direction == Direction::Upload) {
        SendKeyBytewise(answers.port, answers.settings.enterKey, "ENTER");
        answers.uploadBellSeen = true;
    } else {
        SendKeyBytewise(answers.port, answers.settings.redisplayKey, "REDISP");
    }
    if (++answers.bellCount >= kFatalBellCount) FatalError("Protocol converter appears to have hung.");
}

bool PumpReceived(Terminal& terminal, uint16_t seconds) {
    return PumpReceivedTicks(terminal, uint32_t{seconds} * kTicksPerSecond);
}

bool PumpReceivedTicks(Terminal& terminal, uint32_t ticks) {
    if (terminal.learning) return PumpWhileLearning(terminal, ticks);
    ReceiveBuffer& received = terminal.received;
    // Bytes left over from the last call are used up before the port is read
    // again: a read after every escape sequence would cost a system call for
    // every few characters of a busy line.  The order of the bytes is the same.
    // The wait's one read takes all the room there is: a second read straight
    // after it would mostly find nothing.
    if (received.held == 0) WaitForBytesTicks(terminal.port, received, 1, ticks);
    if (received.held == 0) return false;
    const uint64_t consumedBefore = terminal.history.total;
    while (!DecodeHeld(terminal)) {
        // What came before a sequence that the read cut short is applied at once,
        // and the caller acts on it (types on, judges the screen) before the rest
        // of the sequence is waited for by its next call, as it waits for the
        // line: the rest of a sequence comes a byte or two a wake-up on a slow line.
        if (terminal.history.total != consumedBefore) return true;
        EscapeWait wait = AwaitedBytes(terminal);
        if (!WaitForBytes(terminal.port, received, wait.count, wait.seconds)) ExpireAwaited(terminal);
    }
    return true;
}

}  // namespace tavro
