// A run for unit tests, made fresh for each test: what a run owns (settings, run
// state, command line, port, terminal), reporting to the console as a run does,
// with the scripted port in the port's driver table and the simulated clock at 0.
// The names a test reads are the run's own, with the terminal's parts at hand.
#pragma once
#include <gtest/gtest.h>

#include "app/run.h"
#include "console/console.h"
#include "console/console_reports.h"
#include "support/scripted_port.h"

struct TestRun : Run {
    HostScreen& hostScreen = terminal.screen;
    EmulatorState& emulator = terminal.emulator;
    ReceiveBuffer& receiveBuffer = terminal.received;
    PortLink& portLink = port.link;

    explicit TestRun(const Reports& reports = ConsoleReports()) : Run(reports) {
        ConsoleReset();
        UseScriptedPort(port);
    }
};

// A fixture whose test bodies are written against a fresh run.
struct RunFixture : ::testing::Test, TestRun {};
