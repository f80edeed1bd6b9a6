// Script-style screen tests: bytes arrive on the scripted port at given ticks,
// the pump runs until everything is consumed, then the screen, the cursor,
// the consumed labels and the replies are compared with the expectation.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "port/port_driver.h"
#include "support/scripted_port.h"
#include "support/test_run.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "term/terminal.h"

struct Arrival {
    std::string bytes;
    uint32_t atTick = 0;
};

struct RowCheck {
    int row;
    std::string text;   // compared with the row from column 0 on, for its length
};

struct ScriptCase {
    const char* name;
    std::vector<Arrival> input;
    std::string consumed;   // "label/count|label/count|..."
    int16_t column, row;    // cursor afterwards
    std::vector<RowCheck> rows = {};
    std::string sent = "";
    int16_t startColumn = 0, startRow = 0;
};

// What the pump of the run started last consumed.  The terminal's observer is a
// plain function, so the log is the test program's, as the scripted port is.
inline std::string consumedLog;

inline void RecordConsumed(uint16_t count, const uint8_t*, const char* label) {
    if (!consumedLog.empty()) consumedLog += '|';
    consumedLog += std::string(label) + "/" + std::to_string(count);
}

inline std::string RowText(const Terminal& terminal, int row) {
    return std::string(reinterpret_cast<const char*>(terminal.screen.cells + row * kScreenColumns), kScreenColumns);
}

inline std::string Esc(const std::string& rest) { return "\x1b" + rest; }

// Readies a fresh run for a screen test: the given terminal type, every cell '.',
// so that clears show, and its consumptions logged from an empty log on.
inline void StartTermRun(Run& run, uint8_t termType) {
    run.settings.termType = termType;
    for (uint8_t& cell : run.terminal.screen.cells) cell = '.';
    consumedLog.clear();
    run.terminal.observer = RecordConsumed;
}

inline void PumpUntilDrained(Terminal& terminal) {
    while (scriptedPort.next < scriptedPort.script.size() || terminal.received.held > 0) PumpReceived(terminal, 60);
}

inline void Push(const std::string& bytes, uint32_t atTick = 0) {
    scriptedPort.script.push_back({atTick, bytes});
}

// Each case in a run of its own.
inline void RunScriptCase(uint8_t termType, const ScriptCase& c) {
    SCOPED_TRACE(c.name);
    TestRun run;
    StartTermRun(run, termType);
    MoveCursor(run.terminal, c.startColumn, c.startRow);
    for (const Arrival& arrival : c.input) Push(arrival.bytes, arrival.atTick);
    PumpUntilDrained(run.terminal);
    EXPECT_EQ(consumedLog, c.consumed);
    EXPECT_EQ(run.hostScreen.column, c.column);
    EXPECT_EQ(run.hostScreen.row, c.row);
    for (const RowCheck& check : c.rows) EXPECT_EQ(RowText(run.terminal, check.row).substr(0, check.text.size()), check.text) << "row " << check.row;
    EXPECT_EQ(SentBytes(), c.sent);
}

inline std::string Dots(size_t n) { return std::string(n, '.'); }
inline std::string Spaces(size_t n) { return std::string(n, ' '); }
