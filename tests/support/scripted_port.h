// A scripted port for unit tests of timing rules: the host's bytes arrive at
// given simulated times, and every send is recorded with its label.
#pragma once
#include <cstdint>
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
    void (*onSend)(const SentRecord& record) = nullptr;
};

extern ScriptedPort scriptedPort;

struct Port;

// Installs a fresh scripted port in the port's driver table, on the simulated clock
// at tick 0.
void UseScriptedPort(Port& port);
// Queue bytes that arrive `delay` ticks from now.
void ScriptArrive(const std::string& bytes, uint32_t delay = 0);
// Everything sent so far, concatenated.
std::string SentBytes();

