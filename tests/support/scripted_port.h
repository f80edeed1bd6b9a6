// A scripted port for unit tests of timing rules: the host's bytes arrive at
// given simulated times, and every send is recorded with its label.  The test
// that installs it owns it; the port's driver table reaches it as its context.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScriptedChunk {
    uint32_t atTick;        // simulated tick at which the bytes arrive
    std::string bytes;
};

struct SentRecord {
    std::string label;
    std::string bytes;
    uint32_t atTick;
};

struct ScriptedPort {
    std::vector<ScriptedChunk> script;   // in arrival order
    size_t next = 0;
    std::vector<SentRecord> sent;
    // Called after every send, so a test can answer what the program typed.
    std::function<void(const SentRecord& record)> onSend;
};

namespace tavro { struct Port; }
using tavro::Port;

// Installs the scripted port, emptied, in the port's driver table; its times are
// the port's clock.
void UseScriptedPort(Port& port, ScriptedPort& scripted);
// The scripted port in the port's driver table.
ScriptedPort& ScriptedPortOf(Port& port);
// Queue bytes that arrive `delay` ticks from now.
void ScriptArriveOn(Port& port, const std::string& bytes, uint32_t delay = 0);
// Everything sent so far, concatenated.
std::string SentBytesOf(const ScriptedPort& scripted);
