/*
 * Plays a test's timed bytes to the code that reads a port and records what that code sends.
 * UseScriptedPort has to run first, because it stores the ScriptedPort as the driver context from
 * which the other functions recover it. A wait moves the chunks already due into the receive
 * buffer, then sleeps the port's clock on towards the next arrival until enough bytes are held or
 * the limit is reached.
 */
#include "support/scripted_port.h"

#include <algorithm>
#include <cstring>

#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port.h"
#include "port/receive_buffer.h"

using namespace tavro;

ScriptedPort& ScriptedPortOf(Port& port) { return *static_cast<ScriptedPort*>(port.driver.context); }

namespace {

ScriptedPort& ScriptOf(Port& port) { return ScriptedPortOf(port); }

void ScriptedOpen(Port&) {}
void ScriptedClose(Port&) {}

// The record passed to onSend lies inside sent, so a callback that sends again must not use its
// reference afterwards: the vector may have moved.
void ScriptedSend(Port& port, uint16_t count, const uint8_t* bytes, const char* label) {
    ScriptedPort& scripted = ScriptOf(port);
    TraceRecord(count, bytes, "SEN", label);
    SentRecord record{label, std::string(reinterpret_cast<const char*>(bytes), count), ReadTicks(port.clock)};
    scripted.sent.push_back(record);
    if (scripted.onSend) scripted.onSend(scripted.sent.back());
}

// Moves every chunk that has arrived by now into the receive buffer.
void TakeArrived(Port& port, ReceiveBuffer& receiveBuffer) {
    ScriptedPort& scripted = ScriptOf(port);
    uint32_t now = ReadTicks(port.clock);
    // Only the chunk at next is looked at, so one due later holds back those behind it. A chunk
    // larger than the free room loses just the part taken and stays current for the next call.
    while (scripted.next < scripted.script.size() && scripted.script[scripted.next].atTick <= now &&
           receiveBuffer.held < kReceiveRoom) {
        ScriptedChunk& chunk = scripted.script[scripted.next];
        size_t room = kReceiveRoom - receiveBuffer.held;
        size_t n = std::min(room, chunk.bytes.size());
        std::memcpy(receiveBuffer.bytes + receiveBuffer.held, chunk.bytes.data(), n);
        receiveBuffer.held = static_cast<uint16_t>(receiveBuffer.held + n);
        chunk.bytes.erase(0, n);
        if (chunk.bytes.empty()) ++scripted.next;
    }
    // held can equal kReceiveRoom here, so the array needs one byte beyond it for this zero.
    receiveBuffer.bytes[receiveBuffer.held] = 0;
}

bool ScriptedWaitTicks(Port& port, ReceiveBuffer& receiveBuffer, uint16_t count, uint32_t limit) {
    if (receiveBuffer.held >= count) {
        receiveBuffer.examined = count;
        return true;
    }
    const ScriptedPort& scripted = ScriptOf(port);
    uint32_t start = ReadTicks(port.clock);
    for (;;) {
        // Taking bytes before testing the limit lets a wait of 0 ticks still collect what is
        // already due.
        TakeArrived(port, receiveBuffer);
        if (receiveBuffer.held >= count) {
            receiveBuffer.examined = count;
            return true;
        }
        uint32_t elapsed = ElapsedTicks(start, ReadTicks(port.clock));
        if (elapsed >= limit) break;
        // Sleep until the next chunk or the end of the wait, whichever is first.
        uint32_t wake = limit - elapsed;
        if (scripted.next < scripted.script.size()) {
            uint32_t at = scripted.script[scripted.next].atTick;
            uint32_t now = ReadTicks(port.clock);
            // With 20 ticks left and a chunk due in 5, the sleep is 5.
            if (at > now) wake = std::min(wake, at - now);
        }
        SleepTicks(port.clock, std::max<uint32_t>(wake, 1));
    }
    receiveBuffer.examined = receiveBuffer.held;
    return false;
}

bool ScriptedWait(Port& port, ReceiveBuffer& receiveBuffer, uint16_t count, uint16_t seconds) {
    return ScriptedWaitTicks(port, receiveBuffer, count, uint32_t{seconds} * kTicksPerSecond);
}

}  // namespace

void UseScriptedPort(Port& port, ScriptedPort& scripted) {
    // This also drops onSend, so a test sets its callback after this call.
    scripted = ScriptedPort{};
    port.driver = PortDriver{ScriptedOpen, ScriptedClose, ScriptedSend, ScriptedWait, ScriptedWaitTicks, &scripted};
}

void ScriptArriveOn(Port& port, const std::string& bytes, uint32_t delay) {
    ScriptOf(port).script.push_back({ReadTicks(port.clock) + delay, bytes});
}

std::string SentBytesOf(const ScriptedPort& scripted) {
    std::string all;
    for (const SentRecord& record : scripted.sent) all += record.bytes;
    return all;
}
