// libFuzzer entry point: the decoder handed one input whole and in random pieces
// must leave the same screen, cursor, consumed sequences and answers.  Byte 0
// picks the terminal type, byte 1 seeds the cuts; the rest is the converter's
// output.  No line and no clock but the simulated one the bell's keys wait on.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/tick_clock.h"
#include "../tests/support/simulated_clock.h"
#include "port/port.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "term/terminal.h"

using namespace tavro;

namespace {

struct Outcome {
    std::string cells;
    int16_t column = 0, row = 0;
    // The sequences consumed, by label and count; a run of plain characters is
    // one record however the pieces cut it.
    std::vector<std::pair<std::string, uint32_t>> consumed;
    std::string sent;
    bool ended = false;   // the tenth bell ended the run
    bool operator==(const Outcome&) const = default;
};

// The decoding under way is the context of the port table and of the observer.
Outcome& OutcomeOf(void* context) { return *static_cast<Outcome*>(context); }

void Record(void* context, uint16_t count, const uint8_t*, const char* label) {
    auto& consumed = OutcomeOf(context).consumed;
    if (std::string(label) == "chars" && !consumed.empty() && consumed.back().first == "chars") {
        consumed.back().second += count;
    } else {
        consumed.emplace_back(label, count);
    }
}

void Open(Port&) {}
void Send(Port& port, uint16_t count, const uint8_t* bytes, const char*) {
    OutcomeOf(port.driver.context).sent.append(reinterpret_cast<const char*>(bytes), count);
}
bool NoWait(Port&, ReceiveBuffer&, uint16_t, uint16_t) { std::abort(); }
bool NoWaitTicks(Port&, ReceiveBuffer&, uint16_t, uint32_t) { std::abort(); }

Outcome Decode(TermType termType, const std::vector<std::string>& pieces) {
    Outcome result;
    SimulatedClock clock;
    Console console;
    Run run(console, kSilentReports, clock.table);
    run.port.driver = PortDriver{Open, Open, Send, NoWait, NoWaitTicks, &result};
    run.settings.termType = termType;
    run.terminal.observer = ConsumeObserver{&result, Record};
    Terminal& terminal = run.terminal;
    try {
        for (const std::string& piece : pieces) {
            FeedReceived(terminal, {reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
            while (terminal.received.held > 0 && DecodeHeld(terminal)) {
            }
        }
        while (terminal.received.held > 0)
            if (!DecodeHeld(terminal)) ExpireAwaited(terminal);
    } catch (const FatalUnwind&) {
        result.ended = true;
    }
    result.cells.assign(reinterpret_cast<const char*>(terminal.screen.cells), kScreenCells);
    result.column = terminal.screen.column;
    result.row = terminal.screen.row;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 2 + kReceiveRoom) return 0;   // one read's worth at most: it all fits the held bytes
    TermType termType = static_cast<TermType>(1 + data[0] % 5);
    uint32_t seed = data[1];
    std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    Outcome whole = Decode(termType, {bytes});
    std::vector<std::string> pieces;
    for (size_t at = 0; at < bytes.size();) {
        seed = seed * 1103515245u + 12345u;
        size_t piece = 1 + (seed >> 16) % 17;
        pieces.push_back(bytes.substr(at, piece));
        at += piece;
    }
    Outcome split = Decode(termType, pieces);
    // A run the tenth bell ends inside a run of plain characters leaves that run
    // unconsumed from the last read on, which the pieces cut where the reads do.
    if (whole.ended && split.ended) split.consumed = whole.consumed;
    if (!(split == whole)) std::abort();
    return 0;
}
