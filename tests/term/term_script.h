// Script-style screen tests: bytes arrive on the scripted port at given ticks,
// the pump runs until everything is consumed, then the screen, the cursor,
// the consumed labels and the replies are compared with the expectation.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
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
#include "xfer/line_pump.h"

using namespace tavro;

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

// What the run's pump consumed goes to the run's log, the observer's context.
inline void RecordConsumed(void* context, uint16_t count, const uint8_t*, const char* label) {
    std::string& log = *static_cast<std::string*>(context);
    if (!log.empty()) log += '|';
    log += std::string(label) + "/" + std::to_string(count);
}

inline std::string RowText(const Terminal& terminal, int row) {
    return std::string(reinterpret_cast<const char*>(terminal.screen.cells + row * kScreenColumns), kScreenColumns);
}

inline std::string Esc(const std::string& rest) { return "\x1b" + rest; }

// Readies a fresh run for a screen test: the given terminal type, every cell '.',
// so that clears show, and its consumptions logged from an empty log on.
inline void StartTermRun(TestRun& run, uint8_t termType) {
    run.settings.termType = static_cast<TermType>(termType);
    for (uint8_t& cell : run.terminal.screen.cells) cell = '.';
    run.consumedLog.clear();
    run.terminal.observer = ConsumeObserver{&run.consumedLog, RecordConsumed};
}

inline void PumpUntilDrained(Terminal& terminal) {
    const ScriptedPort& scripted = ScriptedPortOf(terminal.port);
    while (scripted.next < scripted.script.size() || terminal.received.held > 0) PumpReceived(terminal, 60);
}

// What the decoder made of a case's bytes.
struct Decoded {
    std::string consumed;
    int16_t column, row;
    std::string cells;
    std::string sent;
    bool operator==(const Decoded&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    return out << d.consumed << " at " << d.column << "," << d.row << " sent [" << d.sent << "]";
}

// The consumed log with neighbouring runs of plain characters as one: where a
// run is cut depends on how the reads cut it, in the trace as here.
inline std::string JoinedCharRuns(const std::string& log) {
    std::string joined;
    size_t pending = 0;
    auto flush = [&] {
        if (pending == 0) return;
        joined += (joined.empty() ? "" : "|") + std::string("chars/") + std::to_string(pending);
        pending = 0;
    };
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('|', at);
        if (end == std::string::npos) end = log.size();
        std::string record = log.substr(at, end - at);
        if (record.rfind("chars/", 0) == 0) {
            pending += std::stoul(record.substr(6));
        } else {
            flush();
            joined += (joined.empty() ? "" : "|") + record;
        }
        at = end + 1;
    }
    flush();
    return joined;
}

// The bytes handed to the decoder in the given pieces, with no read of the line
// and no clock: each piece is decoded as far as it goes; at the end a sequence
// still short of bytes has its waits expired, as the pump does at their deadlines.
inline Decoded DecodePieces(uint8_t termType, const ScriptCase& c, const std::vector<std::string>& pieces) {
    TestRun run;
    StartTermRun(run, termType);
    MoveCursor(run.terminal, c.startColumn, c.startRow);
    Terminal& terminal = run.terminal;
    for (const std::string& piece : pieces) {
        FeedReceived(terminal, {reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
        while (terminal.received.held > 0 && DecodeHeld(terminal)) {
        }
    }
    while (terminal.received.held > 0)
        if (!DecodeHeld(terminal)) ExpireAwaited(terminal);
    return {JoinedCharRuns(run.consumedLog), run.hostScreen.column, run.hostScreen.row,
            std::string(reinterpret_cast<const char*>(run.hostScreen.cells), kScreenCells), run.SentBytes()};
}

// The case's bytes give the same screen, cursor, labels and answers however the
// reads cut them: one byte at a time, and in two pieces at every cut.  A case of
// one arrival decodes, whole, to what the case expects of the pump.
inline void CheckEverySplit(uint8_t termType, const ScriptCase& c) {
    std::string bytes;
    for (const Arrival& arrival : c.input) bytes += arrival.bytes;
    Decoded whole = DecodePieces(termType, c, {bytes});
    if (c.input.size() == 1) {
        EXPECT_EQ(whole.consumed, c.consumed);
        EXPECT_EQ(whole.column, c.column);
        EXPECT_EQ(whole.row, c.row);
        EXPECT_EQ(whole.sent, c.sent);
    }
    std::vector<std::string> single;
    for (char b : bytes) single.emplace_back(1, b);
    EXPECT_EQ(DecodePieces(termType, c, single), whole) << "one byte at a time";
    for (size_t cut = 1; cut < bytes.size(); ++cut)
        EXPECT_EQ(DecodePieces(termType, c, {bytes.substr(0, cut), bytes.substr(cut)}), whole) << "cut at " << cut;
}

// Each case in a run of its own.
inline void RunScriptCase(uint8_t termType, const ScriptCase& c) {
    SCOPED_TRACE(c.name);
    TestRun run;
    StartTermRun(run, termType);
    MoveCursor(run.terminal, c.startColumn, c.startRow);
    for (const Arrival& arrival : c.input) run.Push(arrival.bytes, arrival.atTick);
    PumpUntilDrained(run.terminal);
    EXPECT_EQ(run.consumedLog, c.consumed);
    EXPECT_EQ(run.hostScreen.column, c.column);
    EXPECT_EQ(run.hostScreen.row, c.row);
    for (const RowCheck& check : c.rows) EXPECT_EQ(RowText(run.terminal, check.row).substr(0, check.text.size()), check.text) << "row " << check.row;
    EXPECT_EQ(run.SentBytes(), c.sent);
    CheckEverySplit(termType, c);
}

inline std::string Dots(size_t n) { return std::string(n, '.'); }
inline std::string Spaces(size_t n) { return std::string(n, ' '); }
