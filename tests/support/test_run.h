// A run for unit tests, made fresh for each test: what a run owns (settings, run
// state, command line, port, terminal), reporting to its own console as a run does
// and hearing the test's own keyboard, with the test's own scripted port in the
// port's driver table and its own simulated clock at 0.  The names a test reads are the run's own, with the
// terminal's parts, the script and the clock at hand.
#pragma once
#include <gtest/gtest.h>

#include "app/run.h"
#include "console/console.h"
#include "console/console_reports.h"
#include "console/keyboard.h"
#include "support/scripted_port.h"
#include "support/simulated_clock.h"

using namespace tavro;

// What the test owns beside the run, made before it: the run counts on the clock.
struct TestDoubles {
    SimulatedClock simulatedClock;
    ScriptedPort scriptedPort;
    std::string consumedLog;   // "label/count|...", once a screen test observes the terminal
    Console display;   // the run's console, read by the tests as run.console
    Keyboard keyboard;
    const Reports consoleReports = ConsoleReportsFor(display, keyboard);
};

struct TestRun : TestDoubles, Run {
    HostScreen& hostScreen = terminal.screen;
    EmulatorState& emulator = terminal.emulator;
    ReceiveBuffer& receiveBuffer = terminal.received;
    PortLink& portLink = port.link;

    TestRun() : Run(display, consoleReports, simulatedClock.table) { Start(); }
    explicit TestRun(const Reports& testReports) : Run(display, testReports, simulatedClock.table) { Start(); }

    // The test's keyboard: an ESC as if typed, and the ending signals heard.
    void InjectEscape() { ::InjectEscape(keyboard); }
    void KeyboardStart() { ::KeyboardStart(keyboard); }
    void KeyboardStop() { ::KeyboardStop(keyboard); }
    int PollKey() { return ::PollKey(keyboard); }
    void CheckKeyboard() { ::CheckKeyboard(keyboard); }

    // The script: bytes that arrive `delay` ticks from now, and all that was sent.
    void ScriptArrive(const std::string& bytes, uint32_t delay = 0) { ScriptArriveOn(port, bytes, delay); }
    std::string SentBytes() const { return SentBytesOf(scriptedPort); }
    // Bytes that arrive at a given tick.
    void Push(const std::string& bytes, uint32_t atTick = 0) { scriptedPort.script.push_back({atTick, bytes}); }

    // The clock the run counts on: simulated from `startTicks`, or the real one
    // for tests on a real line.
    uint32_t ReadTicks() const { return ::ReadTicks(port.clock); }
    void UseSimulatedClock(uint32_t startTicks = 0) {
        ResetSimulatedClock(simulatedClock, startTicks);
        port.clock = simulatedClock.table;
    }
    void AdvanceSimulatedClock(uint32_t ticks) { ::AdvanceSimulatedClock(simulatedClock, ticks); }
    void UseRealClock() { port.clock = kRealTickClock; }

private:
    void Start() {
        ConsoleReset(console);
        UseScriptedPort(port, scriptedPort);
    }
};

// A fixture whose test bodies are written against a fresh run.
struct RunFixture : ::testing::Test, TestRun {};
