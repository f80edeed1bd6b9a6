#include "support/scripted_port.h"

#include <algorithm>
#include <cstring>

#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port.h"
#include "port/receive_buffer.h"

ScriptedPort scriptedPort;

namespace {

void ScriptedOpen(Port&) {}
void ScriptedClose(Port&) {}

void ScriptedSend(Port&, uint16_t count, const uint8_t* bytes, const char* label) {
    TraceRecord(count, bytes, "SEN", label);
    SentRecord record{label, std::string(reinterpret_cast<const char*>(bytes), count), ReadTicks()};
    scriptedPort.sent.push_back(record);
    if (scriptedPort.onSend) scriptedPort.onSend(scriptedPort.sent.back());
}

// Moves every chunk that has arrived by now into the receive buffer.
void TakeArrived(ReceiveBuffer& receiveBuffer) {
    uint32_t now = ReadTicks();
    while (scriptedPort.next < scriptedPort.script.size() &&
           scriptedPort.script[scriptedPort.next].atTick <= now &&
           receiveBuffer.held < kReceiveRoom) {
        ScriptedChunk& chunk = scriptedPort.script[scriptedPort.next];
        size_t room = kReceiveRoom - receiveBuffer.held;
        size_t n = std::min(room, chunk.bytes.size());
        std::memcpy(receiveBuffer.bytes + receiveBuffer.held, chunk.bytes.data(), n);
        receiveBuffer.held = static_cast<uint16_t>(receiveBuffer.held + n);
        chunk.bytes.erase(0, n);
        if (chunk.bytes.empty()) ++scriptedPort.next;
    }
    receiveBuffer.bytes[receiveBuffer.held] = 0;
}

bool ScriptedWaitTicks(Port&, ReceiveBuffer& receiveBuffer, uint16_t count, uint32_t limit) {
    if (receiveBuffer.held >= count) {
        receiveBuffer.examined = count;
        return true;
    }
    uint32_t start = ReadTicks();
    for (;;) {
        TakeArrived(receiveBuffer);
        if (receiveBuffer.held >= count) {
            receiveBuffer.examined = count;
            return true;
        }
        uint32_t elapsed = ElapsedTicks(start, ReadTicks());
        if (elapsed >= limit) break;
        // Sleep until the next chunk or the end of the wait, whichever is first.
        uint32_t wake = limit - elapsed;
        if (scriptedPort.next < scriptedPort.script.size()) {
            uint32_t at = scriptedPort.script[scriptedPort.next].atTick;
            uint32_t now = ReadTicks();
            if (at > now) wake = std::min(wake, at - now);
        }
        tickClock.SleepTicks(std::max<uint32_t>(wake, 1));
    }
    receiveBuffer.examined = receiveBuffer.held;
    return false;
}

bool ScriptedWait(Port& port, ReceiveBuffer& receiveBuffer, uint16_t count, uint16_t seconds) {
    return ScriptedWaitTicks(port, receiveBuffer, count, uint32_t{seconds} * kTicksPerSecond);
}

}  // namespace

void UseScriptedPort(Port& port) {
    scriptedPort = ScriptedPort{};
    UseSimulatedClock(0);
    port.driver = PortDriver{ScriptedOpen, ScriptedClose, ScriptedSend, ScriptedWait, ScriptedWaitTicks};
}

void ScriptArrive(const std::string& bytes, uint32_t delay) {
    scriptedPort.script.push_back({ReadTicks() + delay, bytes});
}

std::string SentBytes() {
    std::string all;
    for (const SentRecord& record : scriptedPort.sent) all += record.bytes;
    return all;
}

